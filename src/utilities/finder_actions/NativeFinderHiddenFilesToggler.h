#pragma once

#include <memory>

#include "platform/FileManagerSettings.h"
#include "utilities/finder_actions/FinderHiddenFilesToggling.h"

namespace velmo {

// Flips the file manager's own hidden-files setting, which its windows follow without a key sent to
// them: at once, or in the windows it opens afterwards.
class NativeFinderHiddenFilesToggler : public FinderHiddenFilesToggling {
public:
    explicit NativeFinderHiddenFilesToggler(std::shared_ptr<platform::FileManagerSettings> settings)
        : settings_(std::move(settings)) {}

    HiddenFilesReach toggle() override;

private:
    std::shared_ptr<platform::FileManagerSettings> settings_;
};

}  // namespace velmo
