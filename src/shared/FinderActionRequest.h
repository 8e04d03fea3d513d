#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PropertyValue.h"

namespace velmo {

// One request that the file-manager extension hands to the application: an action to run on a
// folder or on files. Stored in the shared suite as a dictionary with the keys "id", "action",
// "folderPath" (left out when absent) and "paths".
struct FinderActionRequest {
    // The action of a paste into a folder; every other request carries a file manager action's raw value,
    // but for the one below.
    static constexpr std::string_view finderContextPasteAction = "finderContextPaste";
    // Asks the application to show its file-manager menu switches; no folder, no files.
    static constexpr std::string_view showMenuSettingsAction = "showFinderMenuSettings";

    // A new random identity: a version-4 UUID in its upper-case canonical text (36 characters).
    static std::string newIdentity();

    std::string id;
    std::string action;
    // The target folder's absolute, standardized path; absent when the request has no folder.
    std::optional<std::string> folderPath;
    // The selected files' absolute, standardized paths in selection order; empty when there are none.
    std::vector<std::string> paths;

    bool operator==(const FinderActionRequest&) const = default;

    platform::PropertyValue encoded() const;
    // Requires text "id" and "action", an array of text "paths", and text "folderPath" when present;
    // other keys are ignored. Nothing for any other value.
    static std::optional<FinderActionRequest> decode(const platform::PropertyValue& value);
};

}  // namespace velmo
