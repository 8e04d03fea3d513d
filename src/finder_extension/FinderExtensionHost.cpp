/*
 * Serves the host program's run: it reads the application's switch, renders a menu as text lines,
 * and runs one entry with its outcome turned into an exit status. Listing and running both take a
 * menu the caller has already built, because building it records the selection the action works
 * on.
 */
#include "finder_extension/FinderExtensionHost.h"

#include <algorithm>

#include "shared/FinderSuiteKeys.h"

namespace velmo {

bool finderExtensionSwitchedOn(platform::DefaultsStore& store) {
    const auto suite = store.suite(platform::kAppGroupSuiteName);
    return suite && suite->boolValue(FinderSuiteKeys::extensionEnabled);
}

std::vector<std::string> finderMenuListing(const std::optional<ContextMenu>& menu) {
    std::vector<std::string> lines;
    if (!menu) return lines;
    for (const auto& item : menu->items())
        lines.push_back(item.isSeparator() ? std::string("-")
                                           : std::string(rawValue(*item.action)) + "\t" + item.title);
    return lines;
}

FinderExtensionExit performIfOffered(FinderSync& extension, const std::optional<ContextMenu>& menu,
                                     ContextAction action, const RecordingAlertPresenter& alerts) {
    const bool offered = menu && std::any_of(menu->items().begin(), menu->items().end(),
                                             [&](const ContextMenuItem& item) { return item.action == action; });
    if (!offered) return FinderExtensionExit::notOffered;
    extension.perform(action);
    // perform() turns exceptions into an alert instead of letting them out, so the recorded alert
    // is the sign of failure. The extension must therefore have been given this same presenter.
    return alerts.shown() ? FinderExtensionExit::failed : FinderExtensionExit::done;
}

}  // namespace velmo
