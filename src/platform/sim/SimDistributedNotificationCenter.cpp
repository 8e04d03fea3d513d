/*
 * Carries named posts between centres in one process over a shared bus. A post is recorded,
 * broadcast to the living centres on the bus, the sender included, and queued on each receiver's
 * main loop, where observers are picked by exact name. Centres own the bus while the bus holds
 * them weakly, so they do not keep each other alive in a circle.
 */
#include "platform/sim/SimDistributedNotificationCenter.h"

namespace velmo::platform::sim {

std::shared_ptr<SimDistributedNotificationCenter> SimDistributedNotificationCenter::make(
    std::shared_ptr<MainLoop> mainLoop, std::shared_ptr<SimDistributedBus> bus) {
    if (!bus) bus = std::make_shared<SimDistributedBus>();
    auto center = std::shared_ptr<SimDistributedNotificationCenter>(
        new SimDistributedNotificationCenter(std::move(mainLoop), bus));
    // Joining needs a shared_ptr to the centre, so it cannot happen in the constructor; without it
    // the centre would not hear even its own posts.
    bus->join(center);
    return center;
}

SimDistributedNotificationCenter::SimDistributedNotificationCenter(std::shared_ptr<MainLoop> mainLoop,
                                                                   std::shared_ptr<SimDistributedBus> bus)
    : mainLoop_(std::move(mainLoop)), bus_(std::move(bus)) {}

ObserverToken SimDistributedNotificationCenter::addObserver(const std::string& name, Handler handler) {
    return observers_.add(name, std::move(handler));
}

void SimDistributedNotificationCenter::removeObserver(ObserverToken token) { observers_.remove(token); }

void SimDistributedNotificationCenter::post(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(name);
    }
    if (available_) bus_->broadcast(name);
}

void SimDistributedNotificationCenter::receive(const std::string& name) {
    // Availability is checked on arrival, not when the main loop runs the delivery; a centre gone
    // by then is skipped.
    if (!available_) return;
    // Delivery is always asynchronous, as between processes.
    mainLoop_->post([weak = weak_from_this(), name] {
        if (auto self = weak.lock())
            self->observers_.deliver([&](const std::string& observed) { return observed == name; });
    });
}

std::vector<std::string> SimDistributedNotificationCenter::posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

std::size_t SimDistributedNotificationCenter::observerCount() const { return observers_.size(); }

void SimDistributedBus::join(const std::shared_ptr<SimDistributedNotificationCenter>& center) {
    std::lock_guard lock(mutex_);
    members_.push_back(center);
}

void SimDistributedBus::broadcast(const std::string& name) {
    // Strong references are gathered under the lock and used after it, so receive runs with the
    // bus unlocked and no centre dies midway.
    std::vector<std::shared_ptr<SimDistributedNotificationCenter>> alive;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : members_)
            if (auto m = weak.lock()) alive.push_back(std::move(m));
    }
    for (const auto& member : alive) member->receive(name);
}

}  // namespace velmo::platform::sim
