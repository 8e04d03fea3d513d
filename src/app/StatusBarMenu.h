#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/MainLoop.h"
#include "platform/StatusItems.h"
#include "utilities/menu_bar_access/MenuBarAccessItem.h"

namespace velmo {

class AppRuntime;

// The status-bar menu, built from the runtime's state as it is now. Holds no state: every opening
// builds it again.
struct StatusBarMenu {
    // The minute counts Cleaning Mode may start with from the menu.
    static constexpr int kCleaningModeMinutes[] = {1, 2, 3, 5, 10, 15};

    // The whole menu. The Menu Bar Access items shown replace itemsByID, keyed by their identifier,
    // which is all their entries carry.
    static platform::StatusMenu build(const AppRuntime& runtime,
                                      std::map<std::string, MenuBarAccessItem>& itemsByID);

    // "Aktif", or "Aktif • tersisa M:SS" with the time left until the exit date rounded up to a whole
    // second (0:00 once it has passed).
    static std::string cleaningModeStatusText(const std::optional<platform::MainLoop::WallTime>& exitDate,
                                              platform::MainLoop::WallTime now);
};

}  // namespace velmo
