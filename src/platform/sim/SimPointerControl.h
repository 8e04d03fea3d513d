/*
 * Stands in for the pointer with a flag, counters and a list of warps. Motion goes from
 * simulateMotion() to the handlers in the observer list; hiding, showing and warping only change
 * the record and reach no handler.
 */
#pragma once

#include <vector>

#include "platform/PointerControl.h"

namespace velmo::platform::sim {

// A pointer that records what was done to it; the test moves it.
class SimPointerControl : public PointerControl {
public:
    void hidePointer() override {
        ++hideCount_;
        // A flag, not a nesting depth: two hides and one show leave isHidden() false, with counts
        // of 2 and 1.
        hidden_ = true;
    }
    void showPointer() override {
        ++showCount_;
        hidden_ = false;
    }
    ObserverToken addMotionMonitor(MotionHandler handler) override {
        return monitors_.add("motion", std::move(handler));
    }
    void removeMotionMonitor(ObserverToken token) override { monitors_.remove(token); }
    void warpPointer(Point point) override { warps_.push_back(point); }
    bool isAvailableInSession() const override { return available_; }

    // Test side.
    void setAvailableInSession(bool available) { available_ = available; }
    // The user moves or drags the mouse.
    void simulateMotion() {
        // The filter accepts whatever name it is given, so no monitor is left out by name.
        monitors_.deliver([](const std::string&) { return true; });
    }
    bool isHidden() const { return hidden_; }
    int hideCount() const { return hideCount_; }
    int showCount() const { return showCount_; }
    std::size_t monitorCount() const { return monitors_.size(); }
    const std::vector<Point>& warps() const { return warps_; }

private:
    ObserverList<MotionHandler> monitors_;
    std::vector<Point> warps_;
    bool hidden_ = false;
    bool available_ = true;
    int hideCount_ = 0;
    int showCount_ = 0;
};

}  // namespace velmo::platform::sim
