#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Defaults.h"
#include "platform/FinderExtensionControl.h"
#include "platform/linux/FileManagerEntries.h"

namespace velmo {

// The extension's on/off state on Linux. It is on when the user ticks it in the window this control
// opens: the state is stored in the app-group suite, which the extension's host reads too, and while
// it is on the file managers carry the entries that start the host. Main thread only.
class QtFinderExtensionControl : public platform::FinderExtensionControl {
public:
    QtFinderExtensionControl(std::shared_ptr<platform::Defaults> suite, platform::linux_impl::FileManagerEntries entries);
    ~QtFinderExtensionControl() override;

    bool isExtensionEnabled() const override;
    // Opens the window, or raises it when it is open.
    void showExtensionManagementInterface() override;

    // Stores the state, writes or removes every entry, then announces the change.
    void setExtensionEnabled(bool enabled);
    // At each start of the application: the entries are written again while on, as the host may
    // have moved with an update.
    void refreshEntries();
    // What each file manager's entry came to at the last change, or would come to.
    const std::vector<platform::linux_impl::FileManagerEntryReport>& entryReports() const;
    QWidget* window() const { return window_; }

private:
    void fillWindow();

    std::shared_ptr<platform::Defaults> suite_;
    platform::linux_impl::FileManagerEntries entries_;
    // Read when first needed: a launch with the extension off reads no file manager's files.
    mutable std::optional<std::vector<platform::linux_impl::FileManagerEntryReport>> reports_;
    QPointer<QWidget> window_;
};

}  // namespace velmo
