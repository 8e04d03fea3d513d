/*
 * Collects output from a descriptor until a newline arrives, waiting with poll so that a silent
 * child cannot block the test.
 */
#include "testkit/ChildOutput.h"

#include <poll.h>
#include <unistd.h>

namespace velmo::testkit {

std::string readLineWithin(int fd, std::chrono::milliseconds limit) {
    std::string text;
    // Fixed once, so output arriving in small pieces does not extend the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return {};
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // Anything read after the newline is dropped.
    return text.substr(0, text.find('\n'));
}

}  // namespace velmo::testkit
