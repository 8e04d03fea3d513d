/*
 * Lets a test block until a child process reports through a named pipe. The constructor makes the
 * folder and the pipe and opens the reading end; a failure there fails the test and leaves the
 * descriptor at -1, so that wait() returns nothing at once. wait() gathers bytes until a line end,
 * the end of the writer or the deadline.
 */
#include "testkit/StartSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::testkit {

StartSignal::StartSignal() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmo-signal-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "no temporary folder for the signal";
        return;
    }
    folder_ = pattern;
    path_ = folder_ / "started";
    if (::mkfifo(path_.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo failed: " << errno;
        return;
    }
    // Opened for reading at once and without waiting, so the child's open for writing never blocks.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) ADD_FAILURE() << "cannot open the signal pipe: " << errno;
}

StartSignal::~StartSignal() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
}

std::optional<std::string> StartSignal::wait(std::chrono::milliseconds limit) {
    if (fd_ < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (true) {
        // Clamped at zero, because a negative timeout would make poll block without limit.
        const auto left = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        deadline - std::chrono::steady_clock::now())
                                                        .count());
        pollfd fd{fd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return std::nullopt;
        // A poll that runs out while time was left goes round once more with a zero timeout; a
        // limit of zero still looks once.
        if (ready == 0 && left == 0) return std::nullopt;
        if (ready <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            line.append(buffer, static_cast<std::size_t>(n));
            // Bytes that came after the line end in the same read are dropped.
            if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
            continue;
        }
        if (n == 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);  // writer gone
        if (errno != EAGAIN && errno != EINTR) return std::nullopt;
    }
}

}  // namespace velmo::testkit
