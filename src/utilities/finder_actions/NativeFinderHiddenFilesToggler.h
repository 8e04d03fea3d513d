#pragma once

#include <memory>

#include "platform/FileManagerSettings.h"
#include "utilities/finder_actions/FinderHiddenFilesToggling.h"

namespace velmo {

// Flips the file manager's own hidden-files setting; its windows follow at once, so no key needs to
// be sent to it.
class NativeFinderHiddenFilesToggler : public FinderHiddenFilesToggling {
public:
    explicit NativeFinderHiddenFilesToggler(std::shared_ptr<platform::FileManagerSettings> settings)
        : settings_(std::move(settings)) {}

    void toggle() override;

private:
    std::shared_ptr<platform::FileManagerSettings> settings_;
};

}  // namespace velmo
