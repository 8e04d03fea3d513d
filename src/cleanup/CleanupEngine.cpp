#include "cleanup/CleanupEngine.h"

namespace velmo::cleanup {

CleanupCategory CleanupEngine::category(const CleanupRoot& root) const {
    return classify(root.url, root.label, {locations.home(), locations.temporary(), locations.trash()});
}

std::set<std::string> CleanupEngine::activeBundles() const {
    if (!workspace) return {};
    return workspace->runningBundleIdentifiers();
}

}  // namespace velmo::cleanup
