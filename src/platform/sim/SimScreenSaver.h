#pragma once

#include "platform/ScreenSaver.h"

namespace velmo::platform::sim {

// A screen saver the test can take away; counts the starts it was asked for.
class SimScreenSaver : public ScreenSaver {
public:
    bool start() override {
        if (!available_) return false;
        ++startCount_;
        return true;
    }

    // Test side.
    void setAvailable(bool available) { available_ = available; }
    int startCount() const { return startCount_; }

private:
    bool available_ = true;
    int startCount_ = 0;
};

}  // namespace velmo::platform::sim
