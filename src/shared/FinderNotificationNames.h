#pragma once

#include <string_view>

namespace velmo {

// The payload-free notifications between the application and its file-manager extension. They only
// wake the other side, which then reads the shared suite.
struct FinderNotificationNames {
    // The extension queued a request: read the queue now.
    static constexpr std::string_view velmoPerformFinderAction = "com.quintel.Velmo.performFinderAction";
    // The extension asked for the hidden-files toggle.
    static constexpr std::string_view velmoToggleHiddenFiles = "com.quintel.Velmo.toggleHiddenFiles";
    // A menu switch changed: the extension re-reads them.
    static constexpr std::string_view velmoFinderMenuSettingsChanged =
        "com.quintel.Velmo.finderMenuSettingsChanged";
    // The one argument with which the extension starts the application in the background, so that
    // it serves the queue with its window hidden.
    static constexpr std::string_view finderActionLaunchArgument = "--velmo-finder-action";
};

}  // namespace velmo
