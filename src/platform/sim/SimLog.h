#pragma once

#include "platform/Log.h"

#include <mutex>
#include <vector>

namespace velmo::platform::sim {

// Captures every log line for the tests to read.
class SimLog : public Log {
public:
    struct Entry {
        std::string category;
        LogLevel level;
        std::string message;
        bool operator==(const Entry&) const = default;
    };

    void write(std::string_view category, LogLevel level, std::string_view message) override;
    std::vector<Entry> entries() const;
    // The messages of one category, in order.
    std::vector<std::string> messages(std::string_view category) const;
    bool contains(std::string_view category, LogLevel level, std::string_view message) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace velmo::platform::sim
