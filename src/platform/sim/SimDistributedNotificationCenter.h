#pragma once

#include "platform/NotificationCenter.h"

#include <mutex>
#include <vector>

namespace velmo::platform::sim {

// An in-process stand-in for the channel between processes. Several centres joined to one bus
// act as separate processes: a post reaches the observers of every centre on the bus, each on its
// own main loop.
class SimDistributedBus;

class SimDistributedNotificationCenter : public DistributedNotificationCenter,
                                         public std::enable_shared_from_this<SimDistributedNotificationCenter> {
public:
    static std::shared_ptr<SimDistributedNotificationCenter> make(std::shared_ptr<MainLoop> mainLoop,
                                                                  std::shared_ptr<SimDistributedBus> bus = {});

    ObserverToken addObserver(const std::string& name, Handler handler) override;
    void removeObserver(ObserverToken token) override;
    void post(const std::string& name) override;
    bool isAvailable() const override { return available_; }

    void setAvailable(bool available) { available_ = available; }
    std::vector<std::string> posted() const;
    std::size_t observerCount() const;

private:
    friend class SimDistributedBus;
    SimDistributedNotificationCenter(std::shared_ptr<MainLoop> mainLoop, std::shared_ptr<SimDistributedBus> bus);
    void receive(const std::string& name);

    std::shared_ptr<MainLoop> mainLoop_;
    std::shared_ptr<SimDistributedBus> bus_;
    bool available_ = true;
    ObserverList<Handler> observers_;
    mutable std::mutex mutex_;  // guards posted_
    std::vector<std::string> posted_;
};

class SimDistributedBus {
public:
    void join(const std::shared_ptr<SimDistributedNotificationCenter>& center);
    void broadcast(const std::string& name);

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<SimDistributedNotificationCenter>> members_;
};

}  // namespace velmo::platform::sim
