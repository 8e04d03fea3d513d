#pragma once

#include <optional>
#include <string>
#include <vector>

#include "finder_extension/ContextAction.h"

namespace velmo {

// One entry of an extension menu: a titled item that runs its action, or a separator.
struct ContextMenuItem {
    static ContextMenuItem separator() { return {}; }
    static ContextMenuItem entry(std::string title, ContextAction action) {
        return {std::move(title), action};
    }

    bool isSeparator() const { return !action.has_value(); }

    std::string title;                    // empty for a separator
    std::optional<ContextAction> action;  // nothing for a separator

    bool operator==(const ContextMenuItem&) const = default;
};

// An extension menu as the file manager shows it, top to bottom.
class ContextMenu {
public:
    const std::vector<ContextMenuItem>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

    void add(ContextMenuItem item) { items_.push_back(std::move(item)); }
    // Appends a separator after the last item, unless the menu is empty or already ends with one.
    void addSeparatorIfNeeded() {
        if (!items_.empty() && !items_.back().isSeparator()) items_.push_back(ContextMenuItem::separator());
    }
    // Removes one separator at the end.
    void trimTrailingSeparator() {
        if (!items_.empty() && items_.back().isSeparator()) items_.pop_back();
    }

private:
    std::vector<ContextMenuItem> items_;
};

}  // namespace velmo
