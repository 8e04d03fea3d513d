#pragma once

#include <QDBusConnection>

#include "platform/linux/HiddenFilesSetting.h"

namespace velmo::platform::linux_impl {

// Thunar's hidden-files setting, "/last-show-hidden" of its xfconf channel "thunar", through the
// xfconf daemon on the session bus (org.xfce.Xfconf). A property never set reads as Thunar's default,
// hidden. Thunar's windows opened after a change follow it; open ones keep their own view.
class XfconfHiddenFiles : public HiddenFilesSetting {
public:
    XfconfHiddenFiles();
    explicit XfconfHiddenFiles(QDBusConnection sessionBus);

    std::string program() const override { return "thunar"; }
    std::optional<bool> shown() override;
    bool setShown(bool shown) override;
    bool appliesToOpenWindows() const override { return false; }

private:
    QDBusConnection session_;
};

}  // namespace velmo::platform::linux_impl
