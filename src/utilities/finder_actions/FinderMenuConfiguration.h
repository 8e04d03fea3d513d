#pragma once

#include <set>

#include "platform/AppInfo.h"
#include "utilities/finder_actions/FinderAction.h"

namespace velmo {

// The file manager actions that have a menu switch, and the one test-host check that several parts
// of the program share.
struct FinderMenuConfiguration {
    // Every action except comparing files: the extension offers no comparison.
    static const std::set<FinderAction>& configurableActions();
    static bool isConfigurable(FinderAction action) { return configurableActions().contains(action); }

    // Whether an automated test host runs this process. Read anew at each call.
    static bool isRunningAutomatedTests(const platform::AppInfo& appInfo) {
        return appInfo.isRunningAutomatedTests();
    }
};

}  // namespace velmo
