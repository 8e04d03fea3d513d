#include "platform/NotificationCenter.h"

#include <vector>

namespace velmo::platform {

NotificationCenter::NotificationCenter(std::shared_ptr<MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}

ObserverToken NotificationCenter::addObserver(std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    observers_.emplace(id, std::make_pair(std::move(name), std::make_shared<Handler>(std::move(handler))));
    return ObserverToken{id};
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token.id);
}

std::size_t NotificationCenter::observerCount(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [id, entry] : observers_)
        if (entry.first == name) ++count;
    return count;
}

void NotificationCenter::post(Notification notification) {
    if (mainLoop_->isMainThread()) {
        deliver(notification);
        return;
    }
    mainLoop_->post([this, notification = std::move(notification)] { deliver(notification); });
}

void NotificationCenter::deliver(const Notification& notification) {
    // Handlers may add or remove observers; run them from a snapshot, skipping removed ones.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : observers_)
            if (entry.first == notification.name) matching.emplace_back(id, entry.second);
    }
    for (const auto& [id, handler] : matching) {
        {
            std::lock_guard lock(mutex_);
            if (!observers_.contains(id)) continue;
        }
        (*handler)(notification);
    }
}

}  // namespace velmo::platform
