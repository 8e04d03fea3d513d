/*
 * Hides the pointer after a time without motion and centres it after wake or unlock, as two
 * independent switches. While hiding is on, motion shows the pointer and restarts a one-shot
 * timer, and the timer's end hides it. cursorHidden_ records that this service did the hiding, so
 * each hide is matched by one show. The callbacks hold the service weakly, which requires a
 * shared_ptr owner, as make provides.
 */
#include "utilities/PointerService.h"

namespace velmo {

std::shared_ptr<PointerService> PointerService::make(std::shared_ptr<platform::MainLoop> mainLoop,
                                                     std::shared_ptr<platform::PointerControl> pointer,
                                                     std::shared_ptr<platform::SystemEvents> systemEvents,
                                                     std::shared_ptr<platform::Screens> screens) {
    return std::shared_ptr<PointerService>(new PointerService(std::move(mainLoop), std::move(pointer),
                                                              std::move(systemEvents), std::move(screens)));
}

PointerService::PointerService(std::shared_ptr<platform::MainLoop> mainLoop,
                               std::shared_ptr<platform::PointerControl> pointer,
                               std::shared_ptr<platform::SystemEvents> systemEvents,
                               std::shared_ptr<platform::Screens> screens)
    : mainLoop_(std::move(mainLoop)),
      pointer_(std::move(pointer)),
      systemEvents_(std::move(systemEvents)),
      screens_(std::move(screens)) {}

PointerService::~PointerService() {
    idleTimer_.cancel();
    removeMonitor();
    removeSystemEventObservers();
    // A pointer left hidden by a service that is gone would stay hidden.
    if (cursorHidden_) pointer_->showPointer();
}

// No value means that the pointer can be controlled; both switches use this as their test before
// turning on.
std::optional<std::string> PointerService::sessionUnavailableText() const {
    if (pointer_->isAvailableInSession()) return std::nullopt;
    return kSessionUnavailableText;
}

void PointerService::setHideWhenIdle(bool on) {
    // A switch that could do nothing stays off rather than look on.
    if (on && sessionUnavailableText()) return;
    hidesWhenIdle_ = on;
    if (on) {
        // installMonitor does nothing when a monitor exists, so switching on again just restarts
        // the countdown.
        installMonitor();
        armIdleTimer();
        return;
    }
    // The timer goes first: left running, it would hide the pointer after the switch is off, with
    // no monitor to bring it back.
    idleTimer_.cancel();
    idleTimer_ = {};
    removeMonitor();
    if (cursorHidden_) {
        pointer_->showPointer();
        cursorHidden_ = false;
    }
}

void PointerService::setCenterAfterWake(bool on) {
    if (on && sessionUnavailableText()) return;
    centersAfterWake_ = on;
    // Done for on as well, so that switching on twice leaves one observer per event instead of
    // two.
    removeSystemEventObservers();
    if (!on) return;
    std::weak_ptr<PointerService> weak = weak_from_this();
    const auto centerIfAlive = [weak] {
        if (auto self = weak.lock()) self->center();
    };
    systemEventObservers_.push_back(
        systemEvents_->addObserver(platform::SystemEvent::didWake, centerIfAlive));
    systemEventObservers_.push_back(
        systemEvents_->addObserver(platform::SystemEvent::screenUnlocked, centerIfAlive));
}

void PointerService::installMonitor() {
    if (globalMonitor_) return;
    globalMonitor_ = pointer_->addMotionMonitor([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->pointerMoved();
    });
}

void PointerService::removeMonitor() {
    if (globalMonitor_) pointer_->removeMotionMonitor(*globalMonitor_);
    // Forgetting the token lets installMonitor register again and makes a second removal harmless.
    globalMonitor_.reset();
}

void PointerService::pointerMoved() {
    if (cursorHidden_) {
        pointer_->showPointer();
        cursorHidden_ = false;
    }
    // Motion rearms the timer even when the pointer was visible, so hiding is counted from the
    // last movement.
    armIdleTimer();
}

void PointerService::armIdleTimer() {
    idleTimer_.cancel();
    idleTimer_ = mainLoop_->after(kIdleInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        // Skips a pointer already hidden, which would otherwise get a second hide for a single
        // show. Nothing is rearmed here; the next motion does that.
        if (!self || self->cursorHidden_) return;
        self->pointer_->hidePointer();
        self->cursorHidden_ = true;
    });
}

// Prefers the screen whose frame starts at 0,0 and falls back to the main screen. With neither,
// the pointer stays where it is.
void PointerService::center() {
    std::optional<platform::Screen> target;
    for (const auto& screen : screens_->screens())
        if (screen.frame.x == 0 && screen.frame.y == 0) {
            target = screen;
            break;
        }
    if (!target) target = screens_->mainScreen();
    if (!target) return;
    // The origin is added because a fallback screen may lie elsewhere: a 1280 by 1024 frame at
    // 1920,0 gives 2560,512.
    pointer_->warpPointer(
        {target->frame.x + target->frame.width / 2, target->frame.y + target->frame.height / 2});
}

void PointerService::removeSystemEventObservers() {
    for (const auto token : systemEventObservers_) systemEvents_->removeObserver(token);
    // The list is emptied so that a later call, such as the destructor's, does not remove the same
    // tokens again.
    systemEventObservers_.clear();
}

}  // namespace velmo
