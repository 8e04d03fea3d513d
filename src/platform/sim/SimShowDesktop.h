#pragma once

#include "platform/ShowDesktop.h"

namespace velmo::platform::sim {

// A show-desktop mode the test reads; the test can take the gesture away.
class SimShowDesktop : public ShowDesktop {
public:
    bool toggle() override {
        if (!available_) return false;
        showing_ = !showing_;
        ++toggleCount_;
        return true;
    }

    // Test side.
    void setAvailable(bool available) { available_ = available; }
    bool isShowingDesktop() const { return showing_; }
    int toggleCount() const { return toggleCount_; }

private:
    bool available_ = true;
    bool showing_ = false;
    int toggleCount_ = 0;
};

}  // namespace velmo::platform::sim
