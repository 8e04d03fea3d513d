/*
 * Keeps a JSON marker that names the version being installed, and starts a separate monitor
 * process for that version. Writing, reading and removing the marker go through one path fixed at
 * construction. startMonitor neither writes nor checks the marker, so the caller decides the order
 * of the two steps.
 */
#include "updater/UpdateRelaunchCoordinator.h"

#include "platform/ProcessEnvironment.h"
#include "support/SafeFile.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cerrno>

namespace velmo {

UpdateRelaunchCoordinator::UpdateRelaunchCoordinator(const platform::Locations& locations,
                                                     std::optional<std::filesystem::path> markerURL)
    : markerURL_(markerURL ? *markerURL
                           : locations.applicationSupport() / "com.quintel.Velmo" / "PendingUpdate.json") {}

UpdateRelaunchCoordinator::UpdateRelaunchCoordinator(const platform::Locations& locations,
                                                     std::shared_ptr<platform::ProcessLauncher> launcher,
                                                     std::filesystem::path monitorProgram,
                                                     std::optional<std::filesystem::path> markerURL)
    : UpdateRelaunchCoordinator(locations, std::move(markerURL)) {
    // A delegating constructor cannot initialize members itself, so these two are assigned after
    // the other constructor has set the path.
    launcher_ = std::move(launcher);
    monitorProgram_ = std::move(monitorProgram);
}

std::error_code UpdateRelaunchCoordinator::startMonitor(const std::string& version) const {
    if (!launcher_) return std::error_code(ENOSYS, std::generic_category());
    platform::DetachedRequest request;
    request.executable = monitorProgram_.string();
    request.arguments = {version};
    request.environment = platform::currentProcessEnvironment();
    const auto result = launcher_->startDetached(request);
    // An error_code with value 0 reads as success, so a failed launch that carries no code is
    // reported as EIO.
    if (result.outcome == platform::DetachedResult::Outcome::launchFailed)
        return std::error_code(result.launchError ? result.launchError : EIO, std::generic_category());
    return {};
}

std::string UpdateRelaunchCoordinator::encode(const Marker& marker) {
    // Building the text through the library escapes quotes and backslashes in the version. dump
    // throws on text that is not valid UTF-8.
    return nlohmann::json{{"version", marker.version}}.dump();
}

std::error_code UpdateRelaunchCoordinator::markPending(const std::string& version) const {
    return support::writeFileAtomically(markerURL_, encode(Marker{version}), 0600);
}

void UpdateRelaunchCoordinator::removePending() const { ::unlink(markerURL_.c_str()); }

std::optional<std::string> UpdateRelaunchCoordinator::pendingVersion() const {
    auto contents = support::readFile(markerURL_, 1024 * 1024);
    if (!contents) return std::nullopt;
    // The false turns parse exceptions off: malformed text comes back as a discarded value, tested
    // next.
    auto json = nlohmann::json::parse(*contents, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto it = json.find("version");
    // The type is checked first because get<std::string> throws on a number or null.
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace velmo
