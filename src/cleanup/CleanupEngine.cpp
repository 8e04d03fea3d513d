/*
 * Derives what scans and clean runs need from the engine's locations and workspace: a root's
 * category, the bundles in use and the base folders. Each call computes its answer anew and
 * changes nothing in the engine.
 */
#include "cleanup/CleanupEngine.h"

#include "platform/AppInfo.h"
#include "support/PathChecks.h"

namespace velmo::cleanup {

CleanupCategory CleanupEngine::category(const CleanupRoot& root) const {
    return classify(root.url, root.label,
                    {locations.home(),
                     locations.temporary(),
                     locations.trash(),
                     {locations.caches(), locations.configHome(), locations.applicationSupport()}});
}

std::set<std::string> CleanupEngine::activeBundles() const {
    std::set<std::string> active;
    // Without a workspace the set holds just this program's own identifier.
    if (workspace) active = workspace->runningBundleIdentifiers();
    // This program runs, whether or not the system lists it: its own folders are in use.
    active.emplace(platform::kBundleIdentifier);
    return active;
}

CleanupPlaces CleanupEngine::places() const { return CleanupPlaces::of(locations); }

std::vector<std::string> CleanupEngine::registrationBases() const {
    std::vector<std::string> bases{locations.home().string(), locations.trash().parent_path().string()};
    // A folder inside the home folder is already covered by the home base: /home/u/.cache adds
    // nothing, while /data/cache becomes a base of its own.
    for (const auto& folder : {locations.caches(), locations.configHome()})
        if (!support::isStrictlyBelow(folder, locations.home())) bases.push_back(folder.string());
    if (const auto temporary = locations.userTemporary()) bases.push_back(temporary->string());
    return bases;
}

}  // namespace velmo::cleanup
