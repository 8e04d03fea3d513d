#pragma once

#include "platform/Locations.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace velmo::cleanup {

// The maintenance tools' private record: one compact JSON object per line in "optimizer.log" in the
// program's log folder. Writing never blocks and never fails visibly: each record goes to this
// instance's own serial queue (a worker thread) and anything that goes wrong drops that one record.
// Several instances may write the same file: each record is opened for appending and written whole
// in one write at the end of the file.
class OptimizerLog {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Values = nlohmann::json::object_t;

    explicit OptimizerLog(
        platform::Locations locations, Clock clock = [] { return std::chrono::system_clock::now(); });
    // Writes every record submitted before, then ends the queue.
    ~OptimizerLog();
    OptimizerLog(const OptimizerLog&) = delete;
    OptimizerLog& operator=(const OptimizerLog&) = delete;

    // Queues one record: the values with "event" and "timestamp" (taken when the queue writes it)
    // set over any caller keys of the same names. Callable from any thread.
    void write(std::string event, Values values);

    std::filesystem::path folder() const { return locations_.programLogs(); }
    std::filesystem::path file() const { return folder() / "optimizer.log"; }

    // "2025-03-01T08:15:30Z": UTC, whole seconds.
    static std::string timestamp(std::chrono::system_clock::time_point time);

private:
    struct Record {
        std::string event;
        Values values;
    };
    void run();
    void append(Record record) const;

    const platform::Locations locations_;
    const Clock clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Record> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace velmo::cleanup
