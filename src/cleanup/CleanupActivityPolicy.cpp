#include "cleanup/CleanupActivityPolicy.h"

namespace velmo::cleanup {

bool CleanupActivityPolicy::hasActiveOwner(const std::set<std::string>& activeBundles,
                                           const std::set<std::string>& owners) {
    for (const auto& owner : owners) {
        for (const auto& active : activeBundles) {
            if (active == owner) return true;
            if (active.size() > owner.size() && active.compare(0, owner.size(), owner) == 0 &&
                active[owner.size()] == '.')
                return true;
        }
    }
    return false;
}

}  // namespace velmo::cleanup
