#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace velmo::testkit {

// A named pipe in a private temporary folder that a child process writes a line to once it has
// reached a point the test waits for ("echo $$ > <path>"). The test waits without sleeping: it
// blocks on the pipe, at most for the given time.
class StartSignal {
public:
    StartSignal();
    ~StartSignal();
    StartSignal(const StartSignal&) = delete;
    StartSignal& operator=(const StartSignal&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The first line written, without its line end; nothing when none came in time. With no time
    // at all, only what was written already counts.
    std::optional<std::string> wait(std::chrono::milliseconds limit);

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace velmo::testkit
