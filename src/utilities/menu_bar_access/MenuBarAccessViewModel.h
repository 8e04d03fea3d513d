#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FeatureState.h"
#include "platform/MainLoop.h"
#include "support/Observable.h"
#include "support/ScheduleRunner.h"
#include "utilities/menu_bar_access/MenuBarAccessServicing.h"

namespace velmo {

// The state behind the Menu Bar Access panel: one searchable list of other applications' status items,
// the scan that fills it (an item whose owner leaves is dropped at once), the open of one item and the
// wait for the permission. At most one load (scan, permission wait or delayed refresh) and one open run
// at a time; a cancelled one publishes nothing.
// Main thread only.
class MenuBarAccessViewModel : public support::ObservableObject,
                               public std::enable_shared_from_this<MenuBarAccessViewModel> {
public:
    // The permission checks after the prompt, each delay after the one before.
    static const std::vector<support::Milliseconds> kPermissionWaitDelays;
    static constexpr support::Milliseconds kRefreshAfterFailureDelay{350};
    static constexpr const char* kEmptyScanMessage = "Belum ada ikon yang bisa dibuka lewat Accessibility.";

    static std::shared_ptr<MenuBarAccessViewModel> make(std::shared_ptr<MenuBarAccessServicing> service,
                                                        std::shared_ptr<platform::MainLoop> mainLoop);

    support::Published<std::vector<MenuBarAccessItem>> items{this};
    support::Published<FeatureState> state{this, FeatureState::inactive};
    support::Published<bool> isLoading{this, false};
    support::Published<std::optional<std::string>> openingItemID{this};
    support::Published<std::optional<std::string>> message{this};
    support::Published<std::string> query{this};

    // Set by the panel: show it, hide it before a press, hide it after dismissal.
    std::function<void()> onPresent;
    std::function<void()> onHideBeforeOpening;
    std::function<void()> onDismiss;

    // The items whose searchable text contains the trimmed query (case ignored), in order; all of them
    // for a blank query.
    std::vector<MenuBarAccessItem> filteredItems() const;
    bool isTrusted() const { return service_->isTrusted(); }
    const std::shared_ptr<MenuBarAccessServicing>& service() const { return service_; }

    // Shows the panel and loads the list, or asks for the permission and waits for it.
    void show();
    // Starts a fresh scan, or reports the missing permission.
    void refresh();
    // Presses the item; ignored while another item is being opened.
    void open(const MenuBarAccessItem& item);
    // Stops all work and hides the panel; the items, message and query stay.
    void dismiss();
    // The system's prompt, then the permission wait.
    void requestPermission();

    bool hasLoadTask() const;
    bool hasOpenTask() const { return openTask_ != nullptr; }

private:
    struct Task {
        bool cancelled = false;
        platform::Cancellable timer;
    };

    MenuBarAccessViewModel(std::shared_ptr<MenuBarAccessServicing> service,
                           std::shared_ptr<platform::MainLoop> mainLoop);
    void dropItem(int processIdentifier, const std::string& identifier);
    void waitForPermission();
    void refreshAfterFailure();
    void cancelLoadTask();
    void cancelOpenTask();
    std::shared_ptr<Task> startLoadTask();

    std::shared_ptr<MenuBarAccessServicing> service_;
    std::shared_ptr<platform::MainLoop> mainLoop_;
    std::shared_ptr<Task> loadTask_;
    std::shared_ptr<Task> openTask_;
    support::ScheduleRunner permissionWait_;
};

}  // namespace velmo
