#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Locations.h"

namespace velmo {

// The receipt of the installed update package: a text file with the lines "package-id:",
// "version:" and "bundle-digest:", written by the installer once the new bundle is in place.
struct UpdateReceipt {
    static constexpr std::string_view kPackageIdentifier = "com.quintel.Velmo.direct.pkg";

    // "com.quintel.Velmo/Receipts/com.quintel.Velmo.direct.pkg" in the support folder.
    static std::filesystem::path location(const platform::Locations& locations);
    // The installed bundle, "Velmo.app" in the user's applications folder.
    static std::filesystem::path bundle(const platform::Locations& locations);
    static std::string encode(const std::string& version, const std::string& bundleDigest);
    // The value of the first line that begins with "<key>:" (the text after ": " up to the next
    // ": " or the line's end); empty when there is none.
    static std::string field(std::string_view receipt, std::string_view key);
};

}  // namespace velmo
