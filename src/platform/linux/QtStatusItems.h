#pragma once

#include "platform/StatusItems.h"

#include <QImage>
#include <QObject>
#include <memory>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace velmo::platform::linux_impl {

// A status item on Qt's system tray icon: a StatusNotifierItem with its menu over
// com.canonical.dbusmenu where the session has a tray host, else an XEmbed tray icon. The menu is a
// QMenu rendered from the model; its aboutToShow is the menu-will-open notice. A left click shows
// the menu too, as the click on a status item does elsewhere.
class QtStatusItem : public QObject, public StatusItem {
    Q_OBJECT
public:
    explicit QtStatusItem(StatusItems::Handlers handlers);
    ~QtStatusItem() override;

    bool hasButton() const override;
    void setVisible(bool visible) override;
    void setImage(const StatusIcon& icon) override;
    void setToolTip(const std::string& text) override;
    void setAccessibilityDescription(const std::string& text) override;
    void setMenu(const StatusMenu& menu) override;

    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu* menu() const { return menu_.get(); }
    const std::string& accessibilityDescription() const { return accessibilityDescription_; }

private:
    void fill(QMenu* menu, const StatusMenu& entries);

    StatusItems::Handlers handlers_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::vector<QMenu*> submenus_;
    std::string accessibilityDescription_;
    bool wantsVisible_ = false;
};

class QtStatusItems : public StatusItems {
public:
    std::shared_ptr<StatusItem> addItem(Handlers handlers) override;
    void removeItem(const std::shared_ptr<StatusItem>& item) override;
};

// The icon drawn at its own size, y flipped: shapes in the palette's window-text colour, each with a
// 1-pixel outline in the window colour so that it shows on dark and light panels alike.
QImage renderStatusIcon(const StatusIcon& icon, double scale = 1.0);
// The theme icon's name for a symbol; empty when there is none.
const char* themeIconName(const std::string& symbol);

}  // namespace velmo::platform::linux_impl
