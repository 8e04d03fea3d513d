/*
 * Records requests to the application object and plays the user's actions against its delegate.
 * Closing the last visible window can end in the same terminate() that the program calls itself.
 * The delegate is held weakly, so each use locks it first and copes with its absence.
 */
#include "platform/sim/SimApplication.h"

#include <utility>

namespace velmo::platform::sim {

void SimApplication::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    policyChanges_.push_back(policy);
}

void SimApplication::orderOut(const std::string& identifier) {
    orderedOut_.push_back(identifier);
    setVisible(identifier, false);
}

void SimApplication::terminate() {
    if (terminated_) return;
    // Set before the delegate is told, so a terminate() from inside its callback returns at once
    // and it is notified only once.
    terminated_ = true;
    if (auto d = delegate_.lock()) d->applicationWillTerminate();
}

void SimApplication::afterFirstFrame(std::function<void()> task) {
    if (holdsFirstFrame && !firstFrameDrawn_)
        firstFrameTasks_.push_back(std::move(task));
    else
        task();
}

void SimApplication::drawFirstFrame() {
    firstFrameDrawn_ = true;
    // The list is emptied before the tasks run, so a second call repeats none. With the flag
    // already set, a task that calls afterFirstFrame() has its new task run immediately.
    for (auto& task : std::exchange(firstFrameTasks_, {})) task();
}

void SimApplication::addWindow(WindowInfo window) {
    for (auto& w : windows_)
        if (w.identifier == window.identifier) {
            // A known identifier is replaced in place and keeps its position.
            w = std::move(window);
            return;
        }
    windows_.push_back(std::move(window));
}

void SimApplication::setVisible(const std::string& identifier, bool visible) {
    for (auto& w : windows_)
        if (w.identifier == identifier) w.visible = visible;
}

bool SimApplication::closeWindow(const std::string& identifier) {
    setVisible(identifier, false);
    // With two windows visible, closing the first returns false here without asking the delegate;
    // closing the second asks it.
    for (const auto& w : windows_)
        if (w.visible) return false;
    auto d = delegate_.lock();
    if (d && d->applicationShouldTerminateAfterLastWindowClosed()) {
        terminate();
        return true;
    }
    return false;
}

bool SimApplication::reopen() {
    auto d = delegate_.lock();
    return d ? d->applicationShouldHandleReopen(hasVisibleMainWindow()) : false;
}

}  // namespace velmo::platform::sim
