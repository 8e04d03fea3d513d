#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace velmo::platform {

// The picture of a status item as its application gives it: a name from the icon theme, else pixels
// (ARGB32, each pixel four bytes in network order, rows top to bottom).
struct MenuExtraIcon {
    std::optional<std::string> themeName;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb32;
    bool operator==(const MenuExtraIcon&) const = default;
};

// The applications that may put items into the status area. Their items are the children of the
// "AXExtrasMenuBar" of their Accessibility application element. Safe from any thread.
class MenuExtrasHost {
public:
    virtual ~MenuExtrasHost() = default;

    // The running applications that may own status items, read afresh at every call.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // This program's own process identifier.
    virtual int ownProcessIdentifier() const = 0;
    // The picture last read for the status item of this process with this Accessibility identifier;
    // nothing when none was read. Reads nothing from the other application.
    virtual std::optional<MenuExtraIcon> icon(int /*processIdentifier*/,
                                              const std::string& /*identifier*/) const {
        return std::nullopt;
    }

    // A status item that went because its owner left (the program ended, or gave the item up): the
    // process that had it and the item's Accessibility identifier.
    using ItemGoneHandler = std::function<void(int processIdentifier, const std::string& identifier)>;
    // Calls the handler on the main thread for each item listed since that goes; a new handler replaces
    // the one before. Main thread only. A host that cannot tell never calls it.
    virtual void setItemGoneHandler(ItemGoneHandler /*handler*/) {}
};

}  // namespace velmo::platform
