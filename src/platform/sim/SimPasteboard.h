#pragma once

#include "platform/Pasteboard.h"

namespace velmo::platform::sim {

// A pasteboard whose change count the test moves: each copy by some program adds one.
class SimPasteboard : public Pasteboard {
public:
    std::int64_t changeCount() const override { return changeCount_; }

    // Test side.
    // Some program put new contents on the pasteboard.
    void simulateCopy() { ++changeCount_; }
    void setChangeCount(std::int64_t count) { changeCount_ = count; }

private:
    std::int64_t changeCount_ = 1;
};

}  // namespace velmo::platform::sim
