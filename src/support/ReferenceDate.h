#pragma once

#include <chrono>
#include <compare>

namespace velmo::support {

// A moment as a number of seconds since 1 January 2001, 00:00 UTC, held in a double: the date form of
// the program's stored JSON documents. Kept as the double itself so that writing and reading it back
// gives the very same value.
struct ReferenceDate {
    // Seconds between the Unix epoch and 1 January 2001.
    static constexpr double kUnixOffset = 978307200.0;

    double secondsSinceReferenceDate = 0;

    static ReferenceDate from(std::chrono::system_clock::time_point time) {
        const std::chrono::duration<double> sinceUnix = time.time_since_epoch();
        return {sinceUnix.count() - kUnixOffset};
    }
    std::chrono::system_clock::time_point timePoint() const {
        return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(secondsSinceReferenceDate + kUnixOffset)));
    }

    auto operator<=>(const ReferenceDate&) const = default;
};

}  // namespace velmo::support
