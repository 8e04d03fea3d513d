#pragma once

#include "platform/ShowDesktop.h"

namespace velmo::platform::sim {

// A show-desktop mode the test reads; the test can take the gesture away.
class SimShowDesktop : public ShowDesktop {
public:
    bool toggle() override {
        if (!available_ || !inSession_) return false;
        showing_ = !showing_;
        ++toggleCount_;
        return true;
    }

    bool isAvailableInSession() const override { return inSession_; }

    // Test side. Unavailable: the desktop has no such mode. Out of session: the session lets no
    // program ask for it (a Wayland one).
    void setAvailable(bool available) { available_ = available; }
    void setAvailableInSession(bool available) { inSession_ = available; }
    bool isShowingDesktop() const { return showing_; }
    int toggleCount() const { return toggleCount_; }

private:
    bool available_ = true;
    bool inSession_ = true;
    bool showing_ = false;
    int toggleCount_ = 0;
};

}  // namespace velmo::platform::sim
