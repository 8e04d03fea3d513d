#pragma once

#include "updater/AvailableUpdate.h"

#include <optional>
#include <utility>

namespace velmo {

// The answer of a release check: a newer trusted release, or the running version is current.
class UpdateCheckResult {
public:
    static UpdateCheckResult current() { return UpdateCheckResult(std::nullopt); }
    static UpdateCheckResult available(AvailableUpdate update) { return UpdateCheckResult(std::move(update)); }

    bool isCurrent() const { return !update_; }
    bool isAvailable() const { return update_.has_value(); }
    // The update of an `available` result.
    const std::optional<AvailableUpdate>& availableUpdate() const { return update_; }

    bool operator==(const UpdateCheckResult&) const = default;

private:
    explicit UpdateCheckResult(std::optional<AvailableUpdate> update) : update_(std::move(update)) {}
    std::optional<AvailableUpdate> update_;
};

}  // namespace velmo
