#pragma once

#include <QDBusConnection>
#include <QObject>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/DesktopNotifications.h"

namespace velmo::platform::linux_impl {

// Notices through org.freedesktop.Notifications on the session bus, as the application "Velmo" with its
// icon and desktop entry. Each notice replaces the program's previous one, so results do not pile up.
// The body is escaped for a service that reads markup in bodies (its capability "body-markup"), so that
// a name that looks like markup shows as it stands. What a service reads is known of the process that
// answered, and notices go to that process: another that takes the service's name over is asked
// again before it gets one. Nothing waits: the service's answers come on the main loop, and a bus
// without a service answers "not shown". Main thread only.
class DBusDesktopNotifications : public DesktopNotifications {
public:
    static constexpr const char* kApplicationName = "Velmo";

    // The icon: a theme name or an absolute file path.
    explicit DBusDesktopNotifications(std::string icon);
    DBusDesktopNotifications(QDBusConnection sessionBus, std::string icon);
    ~DBusDesktopNotifications() override;

    void notify(const DesktopNotice& notice, Completion completion) override;

    // The icon of the program at the path: the bundle's rendered icon beside it, else the theme's name.
    static std::string iconFor(const std::optional<std::filesystem::path>& program);

private:
    struct Pending {
        DesktopNotice notice;
        Completion completion;
        bool askedAgain = false;  // once the service's owner went away under it
    };
    void watchService();
    void askCapabilities();
    void send(Pending pending);
    void forgetService();

    QDBusConnection session_;
    std::string icon_;
    std::unique_ptr<QObject> context_;  // the answers' receiver: none arrives once this is gone
    QString owner_;                     // the unique name of the process that answered
    std::optional<bool> bodyMarkup_;    // what that process said; known once it did
    bool watching_ = false;
    bool asking_ = false;
    std::deque<Pending> waiting_;  // for the service's capabilities
    std::uint32_t lastId_ = 0;
};

}  // namespace velmo::platform::linux_impl
