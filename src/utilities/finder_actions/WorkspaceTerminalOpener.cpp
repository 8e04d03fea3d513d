/*
 * Checks the folder, picks the first executable candidate, starts it detached and turns its early
 * outcome into a plain return or an error.
 */
#include "utilities/finder_actions/WorkspaceTerminalOpener.h"

#include <unistd.h>

#include <system_error>

#include "utilities/UtilityError.h"

namespace velmo {

void WorkspaceTerminalOpener::open(const std::filesystem::path& folder) {
    std::error_code error;
    // With the error code overload a path that cannot be examined gives false instead of a
    // filesystem exception, so it gets the same text as a missing folder.
    if (!std::filesystem::is_directory(folder, error))
        throw UtilityError::unavailable("Folder buat Terminal udah nggak ada.");

    const std::string* terminal = nullptr;
    for (const auto& candidate : terminals_) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            terminal = &candidate;
            break;
        }
    }
    if (!terminal) throw UtilityError::unavailable("Aplikasi Terminal nggak ketemu.");

    platform::DetachedRequest request;
    request.executable = *terminal;
    request.environment = environment_;
    request.workingFolder = std::filesystem::absolute(folder).lexically_normal().string();
    request.wait = wait_;
    const auto result = launcher_->startDetached(request);
    using Outcome = platform::DetachedResult::Outcome;
    switch (result.outcome) {
        case Outcome::running:
            return;
        case Outcome::launchFailed:
            throw std::system_error(result.launchError, std::generic_category(), "Terminal");
        case Outcome::exited:
            // A terminal command may end at once with status 0, which counts as opened; any other
            // status is treated like death by a signal.
            if (result.exitStatus == 0) return;
            [[fallthrough]];
        case Outcome::signalled:
            throw UtilityError::unavailable("Foldernya belum bisa dibuka di Terminal.");
    }
}

}  // namespace velmo
