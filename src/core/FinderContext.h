#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// What has the user's attention at one key press: the frontmost application and the role and subrole
// of its focused element. The Finder tweaks rewrite a key only when it allows a file shortcut.
struct FinderContext {
    std::optional<std::string> frontmostBundleIdentifier;
    std::optional<std::string> focusedRole;
    std::optional<std::string> focusedSubrole;

    static constexpr std::string_view finderBundleIdentifier = "com.apple.finder";
    // Finder's file views and their containers.
    static constexpr std::array<std::string_view, 7> fileViewRoles = {
        "AXOutline", "AXBrowser", "AXList", "AXGrid", "AXScrollArea", "AXGroup", "AXWindow"};
    // Text entry: renaming, the search field, the path bar's combo box.
    static constexpr std::array<std::string_view, 3> editableRoles = {"AXTextField", "AXTextArea",
                                                                      "AXComboBox"};
    static constexpr std::array<std::string_view, 1> editableSubroles = {"AXSearchField"};

    // Finder is in front and a file view, not a text field, has the focus. Without a role (nothing
    // focused, or the query failed) nothing is allowed.
    bool allowsFileShortcut() const;

    bool operator==(const FinderContext&) const = default;
};

// Takes the Finder context of this moment.
class FinderContextProviding {
public:
    virtual ~FinderContextProviding() = default;
    virtual FinderContext currentContext() = 0;
};

}  // namespace velmo
