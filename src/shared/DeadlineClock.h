#pragma once

#include <chrono>
#include <functional>

namespace velmo {

// The clock that the bounded file routines read their deadlines from; tests pass one that moves on
// at every reading.
using DeadlineClock = std::function<std::chrono::steady_clock::time_point()>;

inline DeadlineClock steadyDeadlineClock() {
    return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace velmo
