#include "cleanup/CleanupEngine.h"

namespace velmo::cleanup {

CleanupCategory CleanupEngine::category(const CleanupRoot& root) const {
    return classify(root.url, root.label, {locations.home(), locations.temporary(), locations.trash()});
}

std::set<std::string> CleanupEngine::activeBundles() const {
    std::set<std::string> bundles;
    if (!workspace) return bundles;
    for (const auto& application : workspace->runningApplications())
        if (application.bundleIdentifier) bundles.insert(*application.bundleIdentifier);
    return bundles;
}

}  // namespace velmo::cleanup
