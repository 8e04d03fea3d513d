/*
 * Decides from the frontmost application and its focused element whether a key press may act on
 * files; an unknown application or role means no.
 */
#include "core/FinderContext.h"

#include <algorithm>

namespace velmo {

namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, const std::string& value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

bool FinderContext::allowsFileShortcut() const {
    if (frontmostBundleIdentifier != finderBundleIdentifier) return false;
    if (!focusedRole || !contains(fileViewRoles, *focusedRole)) return false;
    if (contains(editableRoles, *focusedRole)) return false;
    // Unlike the role, a missing subrole does not refuse.
    return !focusedSubrole || !contains(editableSubroles, *focusedSubrole);
}

}  // namespace velmo
