#include "tweaks/fine_media_controls/FineMediaControlEnvironment.h"

#include <algorithm>

namespace velmo {

std::optional<bool> SystemFineMediaControlEnvironmentProvider::hasExternalDisplay(
    const platform::Displays& displays) {
    const auto count = displays.activeDisplayCount();
    if (!count || *count == 0) return std::nullopt;
    // A display may come or go between the two reads: only what both agree on is walked.
    const auto list = displays.activeDisplays(*count);
    if (!list) return std::nullopt;
    const std::size_t walked = std::min<std::size_t>(*count, list->size());
    return std::any_of(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(walked),
                       [&](platform::DisplayId display) { return !displays.isBuiltin(display); });
}

}  // namespace velmo
