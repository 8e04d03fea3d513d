#pragma once

#include "platform/NotificationCenter.h"

#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QString>

namespace velmo::platform::linux_impl {

class DBusSignalReceiver;

// Distributed notifications as signals on the user's session bus. A post sends the signal
// `interfaceName`.memberName(name) from `objectPath`, carrying the original name as its one string
// argument; every centre on the bus receives it, the posting one included. The session bus belongs
// to one user, so any sender on it is one of the user's processes.
//
// Without a session bus, or without the Qt application object, the centre is not available: posts
// reach nobody and observers are never called.
class DBusDistributedNotificationCenter
    : public DistributedNotificationCenter,
      public std::enable_shared_from_this<DBusDistributedNotificationCenter> {
public:
    static constexpr const char* objectPath = "/com/quintel/Velmo";
    static constexpr const char* interfaceName = "com.quintel.Velmo.Notifications";

    // Uses the session bus (DBUS_SESSION_BUS_ADDRESS) through Qt's shared connection. Build it on the
    // main thread once the Qt application object exists; observers run on that thread.
    static std::shared_ptr<DBusDistributedNotificationCenter> make(std::shared_ptr<MainLoop> mainLoop);
    // Connects to the bus at the given address; an empty address means there is no bus.
    static std::shared_ptr<DBusDistributedNotificationCenter> make(std::shared_ptr<MainLoop> mainLoop,
                                                                   const std::string& busAddress);
    ~DBusDistributedNotificationCenter() override;
    DBusDistributedNotificationCenter(const DBusDistributedNotificationCenter&) = delete;
    DBusDistributedNotificationCenter& operator=(const DBusDistributedNotificationCenter&) = delete;

    ObserverToken addObserver(const std::string& name, Handler handler) override;
    void removeObserver(ObserverToken token) override;
    void post(const std::string& name) override;
    bool isAvailable() const override;

    // The signal member that carries a notification: every byte outside [A-Za-z0-9] becomes '_', a
    // leading digit gets a '_' in front, an empty name becomes "_", and the result is cut to the
    // 255 bytes a member name may have. Names that meet here are told apart by the signal's argument.
    static std::string memberName(const std::string& notificationName);

private:
    friend class DBusSignalReceiver;
    struct Channel;
    explicit DBusDistributedNotificationCenter(std::shared_ptr<MainLoop> mainLoop);
    void open(const std::string& busAddress);
    void subscribe(QDBusConnection connection, const QString& ownName);
    // Each signal of our path and interface: its member and, when the sender gave it, the original name.
    void receive(const std::string& member, const std::optional<std::string>& originalName);
    void deliver(const std::string& member, const std::optional<std::string>& originalName);

    std::shared_ptr<MainLoop> mainLoop_;
    std::unique_ptr<Channel> channel_;  // null when there is no bus
    ObserverList<Handler> observers_;
};

}  // namespace velmo::platform::linux_impl
