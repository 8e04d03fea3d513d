#pragma once

#include <memory>
#include <optional>

#include "platform/Displays.h"

namespace velmo {

// What the confirmation of Fine Volume & Brightness words differently: whether a monitor is attached.
// The key handling is the same either way.
struct FineMediaControlEnvironment {
    // True when an active display is not built in, false when all are, absent when the display list
    // could not be read.
    std::optional<bool> hasExternalDisplay;

    bool operator==(const FineMediaControlEnvironment&) const = default;
};

class FineMediaControlEnvironmentProviding {
public:
    virtual ~FineMediaControlEnvironmentProviding() = default;
    virtual FineMediaControlEnvironment currentEnvironment() const = 0;
};

// The environment from the system's display list.
class SystemFineMediaControlEnvironmentProvider : public FineMediaControlEnvironmentProviding {
public:
    explicit SystemFineMediaControlEnvironmentProvider(std::shared_ptr<platform::Displays> displays)
        : displays_(std::move(displays)) {}

    FineMediaControlEnvironment currentEnvironment() const override {
        return {hasExternalDisplay(*displays_)};
    }

    // Whether any active display is not built in; nothing when the list cannot be read or is empty.
    static std::optional<bool> hasExternalDisplay(const platform::Displays& displays);

private:
    std::shared_ptr<platform::Displays> displays_;
};

}  // namespace velmo
