#pragma once

#include "platform/Pasteboard.h"

namespace velmo::platform::sim {

// A pasteboard whose change count the test moves: each copy by some program adds one.
class SimPasteboard : public Pasteboard {
public:
    std::int64_t changeCount() const override { return changeCount_; }
    void clearContents() override {
        ++changeCount_;
        hasContents_ = false;
        ++clearCount_;
    }

    // Test side.
    // Some program put new contents on the pasteboard.
    void simulateCopy() {
        ++changeCount_;
        hasContents_ = true;
    }
    void setChangeCount(std::int64_t count) { changeCount_ = count; }
    bool hasContents() const { return hasContents_; }
    // How many times the pasteboard was cleared.
    int clearCount() const { return clearCount_; }

private:
    std::int64_t changeCount_ = 1;
    bool hasContents_ = true;
    int clearCount_ = 0;
};

}  // namespace velmo::platform::sim
