#pragma once

#include "platform/MainLoop.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velmo::platform {

// Identifies one observer registration; an empty token identifies nothing.
struct ObserverToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const ObserverToken&) const = default;
};

struct Notification {
    std::string name;
    std::any object;  // optional payload, empty when the poster gives none
};

// The in-process notification centre. Observers run on the main loop: at once when the poster is
// on the main thread, else posted to it.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    explicit NotificationCenter(std::shared_ptr<MainLoop> mainLoop);
    ObserverToken addObserver(std::string name, Handler handler);
    void removeObserver(ObserverToken token);
    void post(Notification notification);
    // How many observers of the name are registered now.
    std::size_t observerCount(std::string_view name) const;

private:
    void deliver(const Notification& notification);
    std::shared_ptr<MainLoop> mainLoop_;
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<Handler>>> observers_;
};

// Payload-free notifications between processes of the same user (the application and its Finder
// extension). Observers run on the main loop.
class DistributedNotificationCenter {
public:
    using Handler = std::function<void()>;
    virtual ~DistributedNotificationCenter() = default;
    virtual ObserverToken addObserver(const std::string& name, Handler handler) = 0;
    virtual void removeObserver(ObserverToken token) = 0;
    virtual void post(const std::string& name) = 0;
    // False when no channel between processes exists; posts then reach nobody else.
    virtual bool isAvailable() const = 0;
};

}  // namespace velmo::platform
