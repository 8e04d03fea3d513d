/*
 * Answers display queries from the test's list, with separate failure switches, so the count may
 * be readable while the list is not.
 */
#include "platform/sim/SimDisplays.h"

#include <algorithm>

namespace velmo::platform::sim {

std::optional<std::uint32_t> SimDisplays::activeDisplayCount() const {
    if (failCount_) return std::nullopt;
    return static_cast<std::uint32_t>(displays_.size());
}

std::optional<std::vector<DisplayId>> SimDisplays::activeDisplays(std::uint32_t capacity) const {
    if (failList_) return std::nullopt;
    std::vector<DisplayId> ids;
    for (const auto& display : displays_) {
        // With two displays and a capacity of 1 only the first id is returned; 0 gives an empty
        // list, not a failure.
        if (ids.size() == capacity) break;
        ids.push_back(display.id);
    }
    return ids;
}

bool SimDisplays::isBuiltin(DisplayId display) const {
    return std::any_of(displays_.begin(), displays_.end(),
                       [&](const Display& d) { return d.id == display && d.builtin; });
}

}  // namespace velmo::platform::sim
