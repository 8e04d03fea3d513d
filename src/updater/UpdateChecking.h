#pragma once

#include "updater/UpdateCancellation.h"
#include "updater/UpdateCheckResult.h"

#include <string>

namespace velmo {

// The updater's release client as the runtime sees it.
class UpdateChecking {
public:
    virtual ~UpdateChecking() = default;

    // Asks the release channel whether a version newer than currentVersion exists. Blocks: call it
    // off the main thread. Throws UpdateCheckError, the HTTP facility's HttpError, the release
    // document's decoding error or UpdateWaitCancelled.
    virtual UpdateCheckResult check(const std::string& currentVersion, const UpdateCancellation& cancellation) = 0;
    UpdateCheckResult check(const std::string& currentVersion) {
        return check(currentVersion, UpdateCancellation());
    }
};

}  // namespace velmo
