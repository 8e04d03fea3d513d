#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/StatusItems.h"

class QMenu;
class QSystemTrayIcon;

namespace velmo::platform::linux_impl {

// A status item on Qt's system tray icon: a StatusNotifierItem with its menu over
// com.canonical.dbusmenu where the session has a tray host, else an XEmbed tray icon. The menu is a
// QMenu rendered from the model; its aboutToShow is the menu-will-open notice. A left click shows
// the menu too, as the click on a status item does elsewhere.
//
// Qt decides once per process whether its tray icons go over D-Bus, at the first icon it makes. So the
// tray icon is made only once a host is there: the item watches org.kde.StatusNotifierWatcher's owner
// on the session bus, registers (a new tray icon) when a host appears and drops its tray icon when it
// leaves; the picture, tooltip and menu are kept for the next host. Without a watcher at start, an X11
// session's XEmbed tray takes the item, and Qt follows that tray from then on.
class QtStatusItem : public QObject, public StatusItem {
    Q_OBJECT
public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";

    // `afterFirstFrame`, when given, holds back the icon theme's icons in the menu until the launch's
    // first frame: the theme's index costs some ten milliseconds at its first question. The item
    // then also looks for its tray only after that frame's tasks: Qt waits for the bus at each
    // watch it sets up, a dozen round trips on the way to the window.
    explicit QtStatusItem(StatusItems::Handlers handlers,
                          const std::function<void(std::function<void()>)>& afterFirstFrame = {});
    ~QtStatusItem() override;

    bool hasButton() const override { return hasButton_; }
    void setVisible(bool visible) override;
    void setImage(const StatusIcon& icon) override;
    void setToolTip(const std::string& text) override;
    void setAccessibilityDescription(const std::string& text) override;
    void setMenu(const StatusMenu& menu) override;

    // Null while no tray holds the item.
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu* menu() const { return menu_.get(); }
    const std::string& accessibilityDescription() const { return accessibilityDescription_; }

private Q_SLOTS:
    void hostRegistered();

private:
    // Asks the watcher now on the bus whether a host reads its items; nothing starts for the question.
    // Follows the bus's tray host (or takes the XEmbed tray) from now on.
    void watchForHost();
    void askForHost();
    void hostAnswered(std::optional<bool> hostRegistered);
    void makeTray();
    void dropTray();
    void setHasButton(bool hasButton);
    // Takes the menu in place of the last one, filled from the model.
    void setMenuObject(std::unique_ptr<QMenu> menu);
    void fill(QMenu* menu, const StatusMenu& entries);
    QIcon entryIcon(const StatusMenuEntry& entry) const;

    StatusItems::Handlers handlers_;
    QDBusConnection bus_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::vector<QMenu*> submenus_;
    StatusMenu entries_;
    QIcon icon_;
    QString toolTip_;
    std::string accessibilityDescription_;
    // Each question about the host; a late answer to an older one is ignored.
    int hostQuestion_ = 0;
    bool firstAnswer_ = true;
    bool xembed_ = false;
    bool hasButton_ = false;
    bool wantsVisible_ = false;
    bool themeIcons_ = true;
};

class QtStatusItems : public StatusItems {
public:
    // `afterFirstFrame` as the items take it (QtStatusItem).
    explicit QtStatusItems(std::function<void(std::function<void()>)> afterFirstFrame = {})
        : afterFirstFrame_(std::move(afterFirstFrame)) {}
    std::shared_ptr<StatusItem> addItem(Handlers handlers) override;
    void removeItem(const std::shared_ptr<StatusItem>& item) override;

private:
    std::function<void(std::function<void()>)> afterFirstFrame_;
};

// The icon drawn at its own size, y flipped: shapes in the palette's window-text colour, each with a
// 1-pixel outline in the window colour so that it shows on dark and light panels alike.
QImage renderStatusIcon(const StatusIcon& icon, double scale = 1.0);
// The theme icon's name for a symbol; empty when there is none.
const char* themeIconName(const std::string& symbol);

}  // namespace velmo::platform::linux_impl
