/*
 * Builds and reads the text record of an installed update, and works out where that record and the
 * installed bundle live. encode and field share one "key: value" line format, so what the first
 * writes the second can read back one value at a time.
 */
#include "updater/UpdateReceipt.h"

namespace velmo {

std::filesystem::path UpdateReceipt::location(const platform::Locations& locations) {
    return locations.applicationSupport() / "com.quintel.Velmo" / "Receipts" / std::string(kPackageIdentifier);
}

std::filesystem::path UpdateReceipt::bundle(const platform::Locations& locations) {
    return locations.applications() / "Velmo.app";
}

std::string UpdateReceipt::encode(const std::string& version, const std::string& bundleDigest) {
    return "package-id: " + std::string(kPackageIdentifier) + "\nversion: " + version +
           "\nbundle-digest: " + bundleDigest + "\n";
}

std::string UpdateReceipt::field(std::string_view receipt, std::string_view key) {
    const std::string prefix = std::string(key) + ":";
    while (!receipt.empty()) {
        const auto end = receipt.find('\n');
        const std::string_view line = receipt.substr(0, end);
        // The colon is part of the prefix, so the key "version" does not match a line
        // "version-old: 1".
        if (line.substr(0, prefix.size()) == prefix) {
            const auto separator = line.find(": ");
            if (separator == std::string_view::npos) return {};
            const std::string_view value = line.substr(separator + 2);
            // A second ": " cuts the value: "version: 1.2: beta" gives "1.2".
            return std::string(value.substr(0, value.find(": ")));
        }
        if (end == std::string_view::npos) break;
        receipt.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace velmo
