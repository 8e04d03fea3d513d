/*
 * Polls the pasteboard's change count and empties the pasteboard once a countdown passes without a
 * further change. start takes the present count as the baseline, inspect restarts the countdown
 * when the count differs, and clearNow empties and records the new count. Sleep and lock go
 * straight to clearNow. observedChangeCount links these steps.
 */
#include "utilities/ClipboardService.h"

namespace velmo {

std::shared_ptr<ClipboardService> ClipboardService::make(
    std::shared_ptr<platform::MainLoop> mainLoop, std::shared_ptr<platform::Pasteboard> pasteboard,
    std::shared_ptr<platform::SystemEvents> systemEvents) {
    // The constructor is private, so make_shared cannot call it. Shared ownership is required,
    // since the callbacks get their weak pointers from weak_from_this.
    return std::shared_ptr<ClipboardService>(
        new ClipboardService(std::move(mainLoop), std::move(pasteboard), std::move(systemEvents)));
}

// Members are initialized in the order the class declares them. observedChangeCount comes before
// pasteboard_, so the parameter is still set when its count is read; declared later, it would be
// read after the move emptied it.
ClipboardService::ClipboardService(std::shared_ptr<platform::MainLoop> mainLoop,
                                   std::shared_ptr<platform::Pasteboard> pasteboard,
                                   std::shared_ptr<platform::SystemEvents> systemEvents)
    : observedChangeCount(pasteboard->changeCount()),
      mainLoop_(std::move(mainLoop)),
      pasteboard_(std::move(pasteboard)),
      systemEvents_(std::move(systemEvents)) {}

ClipboardService::~ClipboardService() { stop(); }

void ClipboardService::setAutoClear(bool on) {
    // Switching on twice would otherwise add a second pair of observers. It also drops a running
    // countdown.
    stop();
    if (on) start();
}

void ClipboardService::stop() {
    isAutoClearActive_ = false;
    pollTimer_.cancel();
    pollTimer_ = {};
    clearTask_.cancel();
    clearTask_ = {};
    for (const auto token : systemEventObservers_) systemEvents_->removeObserver(token);
    systemEventObservers_.clear();
}

void ClipboardService::start() {
    isAutoClearActive_ = true;
    // What is on the pasteboard now stays until it changes (or the machine sleeps or locks).
    observedChangeCount = pasteboard_->changeCount();
    std::weak_ptr<ClipboardService> weak = weak_from_this();
    pollTimer_ = mainLoop_->every(kPollInterval, [weak] {
        if (auto self = weak.lock()) self->inspect();
    });
    const auto clearIfAlive = [weak] {
        if (auto self = weak.lock()) self->clearNow();
    };
    systemEventObservers_.push_back(
        systemEvents_->addObserver(platform::SystemEvent::willSleep, clearIfAlive));
    systemEventObservers_.push_back(
        systemEvents_->addObserver(platform::SystemEvent::screenLocked, clearIfAlive));
}

void ClipboardService::inspect() {
    const std::int64_t count = pasteboard_->changeCount();
    if (count == observedChangeCount) return;
    observedChangeCount = count;
    // Every change restarts the countdown.
    clearTask_.cancel();
    // A change seen at second 10 is cleared at 70; another seen at 40 moves that to 100.
    clearTask_ = mainLoop_->after(kInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // A change after the last tick: the next tick restarts the countdown instead.
        if (self->pasteboard_->changeCount() != self->observedChangeCount) return;
        self->clearNow();
    });
}

void ClipboardService::clearNow() {
    pasteboard_->clearContents();
    // Takes over the count after clearing, so the next tick does not mistake this clearing for a
    // copy.
    observedChangeCount = pasteboard_->changeCount();
}

}  // namespace velmo
