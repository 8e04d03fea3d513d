#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace velmo::platform {

// Where the file manager asks its extension for a context menu.
enum class FinderMenuKind {
    contextualMenuForItems,      // selected items
    contextualMenuForContainer,  // the background of a folder window
    contextualMenuForSidebar,    // a folder in the sidebar
    toolbarItemMenu,             // the extension's toolbar button
};

// The file manager's side of its extension: what the user selected and targeted when a menu was
// asked for, and the folders the extension watches. Main thread only.
class FinderSyncController {
public:
    virtual ~FinderSyncController() = default;

    // The selected items, as the file manager gives them; nothing when it gives none.
    virtual std::optional<std::vector<std::filesystem::path>> selectedItemURLs() const = 0;
    // The folder the menu was asked for in; nothing when there is none.
    virtual std::optional<std::filesystem::path> targetedURL() const = 0;
    // The folders below which the extension's menus appear.
    virtual void setDirectoryURLs(std::set<std::filesystem::path> directories) = 0;
};

}  // namespace velmo::platform
