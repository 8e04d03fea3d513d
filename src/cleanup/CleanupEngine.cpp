#include "cleanup/CleanupEngine.h"

namespace velmo::cleanup {

CleanupCategory CleanupEngine::category(const CleanupRoot& root) const {
    return classify(root.url, root.label, {locations.home(), locations.temporary(), locations.trash()});
}

std::set<std::string> CleanupEngine::activeBundles() const {
    if (!workspace) return {};
    return workspace->runningBundleIdentifiers();
}

std::vector<std::string> CleanupEngine::registrationBases() const {
    std::vector<std::string> bases{locations.home().string(), locations.trash().parent_path().string()};
    if (const auto temporary = locations.userTemporary()) bases.push_back(temporary->string());
    return bases;
}

}  // namespace velmo::cleanup
