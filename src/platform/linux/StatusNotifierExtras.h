#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/MenuExtrasHost.h"

namespace velmo::platform::linux_impl {

// The status items of the session (StatusNotifierItem on the session bus, listed by
// org.kde.StatusNotifierWatcher), seen as each owning process's extras menu bar: its children are the
// process's items in registration order, with role "AXMenuBarItem", subrole "AXMenuExtra", "AXTitle" the
// tooltip's title, "AXDescription" the item's Title and "AXIdentifier" its bus name and object path
// ("NAME/PATH"), no size or position (the items tell none), and the action "AXPress": Activate at the
// pointer's location where the session tells it truthfully, else at none (0, 0)
// (ContextMenu for an item that is only a menu; the other one when the item does not know the first).
// Every call waits for the other side at most the element's messaging time-out (0.35 s unless set).
// Bus errors become Accessibility errors: unknown name or object invalidUIElement, no reply in time
// cannotComplete, unknown method actionUnsupported, no bus apiDisabled, anything else failure.
// Safe from any thread.
class StatusNotifierExtras : public std::enable_shared_from_this<StatusNotifierExtras> {
public:
    static constexpr double kDefaultTimeoutSeconds = 0.35;

    // Where an item lives on the bus.
    struct Address {
        QString service;
        QString path;
        std::string identifier() const { return (service + path).toStdString(); }
    };
    // A process that owns items, with its items in registration order.
    struct Owner {
        int processIdentifier = 0;
        std::vector<Address> items;
    };
    // What an item says about itself.
    struct Properties {
        std::optional<std::string> id;
        std::optional<std::string> title;
        std::optional<std::string> toolTipTitle;
        bool itemIsMenu = false;
        std::optional<MenuExtraIcon> icon;
    };
    // Where the pointer is, in the desktop's pixels; nothing where the session does not tell.
    using PointerLocation = std::function<std::optional<std::pair<int, int>>()>;

    // Without a pointer source the pointer is asked of the X server in an X11 session; a Wayland
    // session tells no client where the pointer is.
    static std::shared_ptr<StatusNotifierExtras> make(QDBusConnection bus, PointerLocation pointer = {});

    // The owners of the watcher's items, in the order of their first item. Items whose bus name has no
    // owner (any more) are left out.
    std::vector<Owner> owners(double timeoutSeconds = kDefaultTimeoutSeconds) const;
    // The process's extras menu bar; nothing when it owns no item.
    std::shared_ptr<const AccessibilityElement> extrasMenuBar(int processIdentifier,
                                                              double timeoutSeconds) const;
    // Reads the item's properties; remembers its picture and whether it is only a menu.
    AccessibilityError readProperties(const Address& item, double timeoutSeconds,
                                      Properties& properties) const;
    // Activates the item (or opens its menu) at the pointer's location, or at none.
    AccessibilityError press(const Address& item, double timeoutSeconds) const;
    // The picture read last for the item with this identifier.
    std::optional<MenuExtraIcon> icon(const std::string& identifier) const;
    // The bus the items are on.
    const QDBusConnection& bus() const { return bus_; }

private:
    StatusNotifierExtras(QDBusConnection bus, PointerLocation pointer);

    QDBusConnection bus_;
    PointerLocation pointer_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Properties> known_;
};

}  // namespace velmo::platform::linux_impl
