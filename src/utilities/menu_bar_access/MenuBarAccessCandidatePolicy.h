#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utilities/menu_bar_access/MenuBarAccessItem.h"

namespace velmo {

// The rules for an item's display title and the order of the list. Names and titles are compared
// without regard to case in the user's locale (ICU collation).
struct MenuBarAccessCandidatePolicy {
    // The title's words joined with single spaces; the application name when no word is left.
    static std::string displayTitle(const std::optional<std::string>& title,
                                    const std::string& applicationName);
    // Stable: by application name, then title, then x position (none last).
    static std::vector<MenuBarAccessItem> sorted(std::vector<MenuBarAccessItem> items);

    // The text without leading and trailing white space and line breaks (Unicode's).
    static std::string trimmed(std::string_view text);
};

}  // namespace velmo
