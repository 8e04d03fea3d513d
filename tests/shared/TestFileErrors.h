#pragma once

#include <chrono>
#include <memory>

#include "shared/DeadlineClock.h"
#include "shared/FileOperationErrors.h"

namespace velmo::testing {

// What the test errors throw: the failure itself, so that a test sees which one was raised.
struct RaisedFailure {
    FileFailure failure;
};

class TestFileErrors : public FileOperationErrors {
protected:
    void throwError(FileFailure failure) const override { throw RaisedFailure{failure}; }
};

// A clock that moves on by a fixed step at every reading and counts its readings.
class SteppingClock {
public:
    explicit SteppingClock(std::chrono::seconds step) : step_(step) {}

    DeadlineClock clock() const {
        return [readings = readings_, step = step_] {
            return std::chrono::steady_clock::time_point() + step * (*readings)++;
        };
    }
    int readings() const { return *readings_; }

private:
    std::chrono::seconds step_;
    std::shared_ptr<int> readings_ = std::make_shared<int>(0);
};

}  // namespace velmo::testing
