#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "utilities/menu_bar_access/MenuBarAccessError.h"
#include "utilities/menu_bar_access/MenuBarAccessItem.h"

namespace velmo {

// The engine of Menu Bar Access. Scans and opens run off the main thread; their completions run on the
// main loop, never inside the call that started them.
class MenuBarAccessServicing {
public:
    using ScanResult = std::variant<std::vector<MenuBarAccessItem>, MenuBarAccessError>;
    using ScanCompletion = std::function<void(ScanResult)>;
    // Nothing when the item was pressed.
    using OpenCompletion = std::function<void(std::optional<MenuBarAccessError>)>;

    virtual ~MenuBarAccessServicing() = default;

    // Whether this process may read and press other applications' elements.
    virtual bool isTrusted() const = 0;
    // Shows the system's prompt for that trust, where there is one.
    virtual void requestPermission() = 0;
    virtual void scan(ScanCompletion completion) = 0;
    virtual void open(const MenuBarAccessItem& item, OpenCompletion completion) = 0;
    // Called on the main thread with an item's process and Accessibility identifier when its owner
    // left, so that it is no longer offered; a new handler replaces the one before.
    using ItemGoneHandler = std::function<void(int processIdentifier, const std::string& identifier)>;
    virtual void setItemGoneHandler(ItemGoneHandler /*handler*/) {}
};

}  // namespace velmo
