#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/ProcessTable.h"
#include "platform/Workspace.h"

namespace velmo::optimizer {

// Names the well-known browsers that run now, for the warning before Optimize System. Stateless.
class OptimizerBrowserPreflight {
public:
    // One well-known browser: its application identifier, its name for the user and the names its
    // processes run under here (the ones the database step waits for; none for Safari).
    struct Browser {
        const char* bundleIdentifier;
        const char* displayName;
        std::set<std::string> processNames;
    };

    // The table, in the order the names are shown.
    static const std::vector<Browser>& knownBrowsers();

    // The display names of the browsers that run, in table order, each once. A browser runs when a
    // running application's identifier equals its identifier or begins with it and a ".", or when the
    // process table finds one of its process names. Main thread.
    static std::vector<std::string> runningBrowserNames(const platform::Workspace& workspace,
                                                        const platform::ProcessTable& processes);
};

}  // namespace velmo::optimizer
