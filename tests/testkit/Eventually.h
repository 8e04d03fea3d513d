// Polling with a real-time limit, for tests that drive programs running on their own.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmo::testkit {

// Whether the condition held before the limit. The short wait between polls leaves the processor to the
// program, which is slow under the sanitizers.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration limit = std::chrono::seconds(30),
                       std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace velmo::testkit
