#pragma once

#include <map>
#include <string>

#include "platform/PowerAssertions.h"

namespace velmo::platform::sim {

// Assertions kept in a table the test reads; the test can make the system refuse.
class SimPowerAssertions : public PowerAssertions {
public:
    std::optional<AssertionId> preventIdleSleep(const std::string& name) override {
        ++requestCount_;
        if (refusing_) return std::nullopt;
        const AssertionId id = next_++;
        held_[id] = name;
        return id;
    }
    void release(AssertionId assertion) override { held_.erase(assertion); }

    // Test side.
    void setRefusing(bool refusing) { refusing_ = refusing; }
    // The system ends the assertion on its own.
    void simulateLost(AssertionId assertion) {
        if (held_.erase(assertion) == 1) assertionLost(assertion);
    }
    // The held assertions and their names.
    const std::map<AssertionId, std::string>& held() const { return held_; }
    // How many assertions were asked for, refused ones included.
    int requestCount() const { return requestCount_; }

private:
    std::map<AssertionId, std::string> held_;
    AssertionId next_ = 100;
    bool refusing_ = false;
    int requestCount_ = 0;
};

}  // namespace velmo::platform::sim
