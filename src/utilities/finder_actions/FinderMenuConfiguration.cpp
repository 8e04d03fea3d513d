/*
 * Builds the set of switchable actions once, on first use, by taking file comparison out of the
 * full action list.
 */
#include "utilities/finder_actions/FinderMenuConfiguration.h"

namespace velmo {

const std::set<FinderAction>& FinderMenuConfiguration::configurableActions() {
    static const std::set<FinderAction> actions = [] {
        std::set<FinderAction> all(allFinderActions.begin(), allFinderActions.end());
        all.erase(FinderAction::compareFiles);
        return all;
    }();
    return actions;
}

}  // namespace velmo
