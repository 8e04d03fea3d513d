/*
 * Compares the stored cut count with the given one; with 41 stored and 42 given, it removes the 41
 * and returns false.
 */
#include "tweaks/finder_cut_paste/FinderClipboardState.h"

namespace velmo {

bool FinderClipboardState::isPendingCut(std::int64_t changeCount, platform::Defaults& defaults) {
    const auto stored = defaults.object(pendingChangeCountKey);
    if (!stored) return false;
    const auto* count = stored->as<std::int64_t>();
    if (!count) return false;
    if (*count == changeCount) return true;
    defaults.remove(pendingChangeCountKey);
    defaults.synchronize();
    return false;
}

}  // namespace velmo
