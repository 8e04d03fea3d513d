/*
 * Matches running identifiers against the owners of a clean-up location. Both calls test each
 * owner against each running identifier by one rule; the first stops at a match, the second
 * gathers them all. An empty set on either side matches nothing.
 */
#include "cleanup/CleanupActivityPolicy.h"

namespace velmo::cleanup {

namespace {

// The length test comes first so that the index stays in range. For the owner a.b, a.b.agent has a
// dot at index 3 and matches; a.bc has a "c" there and does not. Case matters.
bool isOwnedBy(const std::string& active, const std::string& owner) {
    return active == owner || (active.size() > owner.size() && active.compare(0, owner.size(), owner) == 0 &&
                               active[owner.size()] == '.');
}

}  // namespace

bool CleanupActivityPolicy::hasActiveOwner(const std::set<std::string>& activeBundles,
                                           const std::set<std::string>& owners) {
    for (const auto& owner : owners)
        for (const auto& active : activeBundles)
            if (isOwnedBy(active, owner)) return true;
    return false;
}

std::set<std::string> CleanupActivityPolicy::activeOwners(const std::set<std::string>& activeBundles,
                                                          const std::set<std::string>& owners) {
    std::set<std::string> found;
    for (const auto& owner : owners)
        for (const auto& active : activeBundles)
            if (isOwnedBy(active, owner)) found.insert(active);
    return found;
}

}  // namespace velmo::cleanup
