/*
 * Builds an item's search text; without a bundle identifier no trailing space is added.
 */
#include "utilities/menu_bar_access/MenuBarAccessItem.h"

namespace velmo {

std::string MenuBarAccessItem::searchableText() const {
    std::string text = title + " " + applicationName;
    if (bundleIdentifier) text += " " + *bundleIdentifier;
    return text;
}

}  // namespace velmo
