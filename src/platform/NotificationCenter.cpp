/*
 * Matches each notification to handlers by exact name and picks the thread they run on, leaving
 * storage and locking to the shared observer list.
 */
#include "platform/NotificationCenter.h"

namespace velmo::platform {

NotificationCenter::NotificationCenter(std::shared_ptr<MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}

ObserverToken NotificationCenter::addObserver(std::string name, Handler handler) {
    return observers_->add(std::move(name), std::move(handler));
}

void NotificationCenter::removeObserver(ObserverToken token) { observers_->remove(token); }

std::size_t NotificationCenter::observerCount(std::string_view name) const { return observers_->count(name); }

void NotificationCenter::post(Notification notification) {
    // Here post returns only after the handlers have run, so a handler that posts again nests its
    // delivery inside this one.
    if (mainLoop_->isMainThread()) {
        deliver(*observers_, notification);
        return;
    }
    // Observers are matched when the task runs, not now, so one added in between is still called
    // and one removed is not.
    mainLoop_->post([weak = std::weak_ptr<Observers>(observers_), notification = std::move(notification)] {
        if (auto observers = weak.lock()) deliver(*observers, notification);
    });
}

void NotificationCenter::deliver(const Observers& observers, const Notification& notification) {
    observers.deliver([&](const std::string& name) { return name == notification.name; }, notification);
}

}  // namespace velmo::platform
