#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// One status-bar item of another application, as read by a scan: enough to show it and to find its
// element again when it is opened later.
struct MenuBarAccessItem {
    // Bundle identifier (or application name), element identifier (or title, or "item") and path.
    std::string id;
    std::string title;
    std::string applicationName;
    std::optional<std::string> bundleIdentifier;  // as reported, untrimmed
    std::int32_t processIdentifier = 0;
    // Child indices from the application's extras menu bar down to the element.
    std::vector<int> accessibilityPath;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<std::string> accessibilityIdentifier;
    std::optional<std::string> originalTitle;  // the preferred title exactly as read
    std::optional<double> positionX;

    // The title, the application name and the bundle identifier (when present), joined with spaces.
    std::string searchableText() const;

    bool operator==(const MenuBarAccessItem&) const = default;
};

}  // namespace velmo
