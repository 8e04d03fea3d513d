#include "updater/UpdateRelaunchCoordinator.h"

#include "support/SafeFile.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace velmo {

UpdateRelaunchCoordinator::UpdateRelaunchCoordinator(const platform::Locations& locations,
                                                     std::optional<std::filesystem::path> markerURL)
    : markerURL_(markerURL ? *markerURL
                           : locations.applicationSupport() / "com.quintel.Velmo" / "PendingUpdate.json") {}

std::string UpdateRelaunchCoordinator::encode(const Marker& marker) {
    return nlohmann::json{{"version", marker.version}}.dump();
}

std::error_code UpdateRelaunchCoordinator::markPending(const std::string& version) const {
    return support::writeFileAtomically(markerURL_, encode(Marker{version}), 0600);
}

void UpdateRelaunchCoordinator::removePending() const { ::unlink(markerURL_.c_str()); }

std::optional<std::string> UpdateRelaunchCoordinator::pendingVersion() const {
    auto contents = support::readFile(markerURL_, 1024 * 1024);
    if (!contents) return std::nullopt;
    auto json = nlohmann::json::parse(*contents, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto it = json.find("version");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace velmo
