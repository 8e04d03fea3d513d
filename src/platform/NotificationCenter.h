#pragma once

#include "platform/MainLoop.h"
#include "platform/ObserverList.h"

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmo::platform {

struct Notification {
    std::string name;
    std::any object;  // optional payload, empty when the poster gives none
};

// The in-process notification centre. Observers run on the main loop: at once when the poster is
// on the main thread, else posted to it (and not at all when the centre is gone by then).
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
    using Observers = ObserverList<Handler>;
    static void deliver(const Observers& observers, const Notification& notification);

    std::shared_ptr<MainLoop> mainLoop_;
    // Shared with the deliveries posted from other threads, which hold it weakly.
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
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
