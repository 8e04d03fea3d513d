#pragma once

#include "updater/AvailableUpdate.h"
#include "updater/UpdateCancellation.h"
#include "updater/UpdateCheckResult.h"

#include <filesystem>
#include <functional>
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

    // Receives download progress as a fraction from 0 to 1, on any thread but the main one.
    using UpdateProgress = std::function<void(double fraction)>;

    // Downloads the update's package with its checksum and requirement files, verifies it and
    // copies it into the update cache; returns the cached package. Blocks: call it off the main
    // thread. Throws UpdateCheckError, HttpError, UpdateWaitCancelled or the file system's
    // std::system_error.
    virtual std::filesystem::path prepare(const AvailableUpdate& update, const UpdateProgress& progress,
                                          const UpdateCancellation& cancellation) = 0;
    std::filesystem::path prepare(const AvailableUpdate& update) {
        return prepare(update, [](double) {}, UpdateCancellation());
    }
};

}  // namespace velmo
