/*
 * Merges repeated skips through an index from kind and label to a position in the list.
 */
#include "cleanup/CleanupSkips.h"

namespace velmo::cleanup {

CleanupSkips::CleanupSkips(const std::vector<CleanupSkip>& skips) {
    for (const auto& skip : skips) add(skip);
}

void CleanupSkips::add(std::string_view kind, std::string_view label, const std::set<std::string>& programs) {
    auto key = std::make_pair(std::string(kind), std::string(label));
    const auto found = index_.find(key);
    if (found != index_.end()) {
        list_[found->second].programs.insert(programs.begin(), programs.end());
        return;
    }
    // Must come before the push: the size is still the new entry's position, and key is copied
    // here before its strings are moved out.
    index_.emplace(key, list_.size());
    list_.push_back({std::move(key.first), std::move(key.second), programs});
}

std::map<std::string, int> CleanupSkips::countsByKind() const {
    std::map<std::string, int> counts;
    // Merged repeats count once: "recent" added twice for one label gives 1.
    for (const auto& skip : list_) ++counts[skip.kind];
    return counts;
}

}  // namespace velmo::cleanup
