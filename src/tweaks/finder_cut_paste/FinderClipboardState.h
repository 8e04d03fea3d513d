#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Defaults.h"
#include "shared/FinderSuiteKeys.h"

namespace velmo {

// Whether the files on the pasteboard were cut rather than copied: the pasteboard's change count right
// after a cut (by the tweak's Command-X, the extension's Cut or the Services cut) is kept in the shared
// suite, and the cut stands while the pasteboard still has that count.
struct FinderClipboardState {
    static constexpr std::string_view pendingChangeCountKey = FinderSuiteKeys::cutPastePendingChangeCount;

    // True when the suite holds the given change count. A stored count that differs is stale and is
    // removed; a stored value that is not an integer counts as no value.
    static bool isPendingCut(std::int64_t changeCount, platform::Defaults& defaults);
};

}  // namespace velmo
