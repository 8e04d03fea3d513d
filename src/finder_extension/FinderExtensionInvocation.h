#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "finder_extension/ContextAction.h"
#include "platform/FinderSyncController.h"

namespace velmo {

// How the file managers start the extension's host program:
//   velmo-finder-extension [--kind items|container|sidebar] [--target FOLDER] [--list | --action NAME]
//                          [--] ITEM…
// Items are paths (relative ones against the working folder) or "file:" URIs of this machine.
struct FinderExtensionInvocation {
    using Path = std::filesystem::path;
    enum class Mode {
        popup,   // the menu pops up at the pointer
        list,    // the menu is printed
        action,  // one entry of the menu is run
    };

    platform::FinderMenuKind kind = platform::FinderMenuKind::contextualMenuForItems;
    Mode mode = Mode::popup;
    std::optional<ContextAction> action;  // set in action mode
    // Items: what is selected. Container and sidebar: empty.
    std::vector<Path> selection;
    // Items: --target, else the first item's folder. Container and sidebar: the one folder.
    Path target;
};

// The host's exit statuses.
enum class FinderExtensionExit : int {
    done = 0,           // the menu was listed or shown, or the action ran
    failed = 1,         // the action ran and failed; the user saw the failure alert
    badInvocation = 2,  // one line on standard error says why
    notOffered = 3,     // the menu does not hold the action (its switch is off, the items do not fit)
};

// The invocation, or the one line that says what is wrong with it. Items and targets come out
// absolute and standardized; symbolic links are left as they are.
std::variant<FinderExtensionInvocation, std::string> parseFinderExtensionInvocation(
    const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder);

}  // namespace velmo
