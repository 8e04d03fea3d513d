#pragma once

#include <vector>

#include "platform/Displays.h"

namespace velmo::platform::sim {

// Displays that the test lists; at first one built-in display (a laptop without a monitor). Each of
// the two reads of the list can be made to fail.
class SimDisplays : public Displays {
public:
    struct Display {
        DisplayId id = 0;
        bool builtin = false;
    };

    std::optional<std::uint32_t> activeDisplayCount() const override;
    std::optional<std::vector<DisplayId>> activeDisplays(std::uint32_t capacity) const override;
    bool isBuiltin(DisplayId display) const override;
    bool isSleepAvailableInSession() const override { return sleepInSession_; }
    bool canSleep() const override { return canSleep_ && sleepInSession_; }

    void setDisplays(std::vector<Display> displays) { displays_ = std::move(displays); }
    // The count, or the list itself, cannot be read while set.
    void failCount(bool failing = true) { failCount_ = failing; }
    void failList(bool failing = true) { failList_ = failing; }
    // Whether the displays can be put to sleep (at first they can).
    void setCanSleep(bool canSleep) { canSleep_ = canSleep; }
    // Whether the session lets a program put them to sleep at all (not a Wayland one).
    void setSleepAvailableInSession(bool available) { sleepInSession_ = available; }

private:
    std::vector<Display> displays_ = {{1, true}};
    bool failCount_ = false;
    bool failList_ = false;
    bool canSleep_ = true;
    bool sleepInSession_ = true;
};

}  // namespace velmo::platform::sim
