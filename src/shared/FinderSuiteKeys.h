#pragma once

#include <string_view>

namespace velmo {

// The keys of the shared suite through which the application and its file-manager extension talk,
// besides the request queue. Both deliverables compile this one list.
struct FinderSuiteKeys {
    // Boolean: the application's Cut & Paste tweak runs; the extension offers Cut and Paste only then.
    static constexpr std::string_view cutPasteActive = "finder.cutPaste.active";
    // Integer: the pasteboard's change count right after a cut; a paste while it still stands moves.
    static constexpr std::string_view cutPastePendingChangeCount = "finder.cutPaste.pendingChangeCount";
    // Boolean: the extension asks for one toggle of the file manager's hidden files.
    static constexpr std::string_view hiddenFilesTogglePending = "finder.hiddenFilesTogglePending";
    // Boolean: the user switched the extension on; while off the file managers' entries are gone and
    // the extension's host offers nothing.
    static constexpr std::string_view extensionEnabled = "finder.extension.enabled";
    // Boolean switches of the extension's menu entries: this prefix and the action's raw value.
    static constexpr std::string_view menuSwitchPrefix = "finder.menu.";
};

}  // namespace velmo
