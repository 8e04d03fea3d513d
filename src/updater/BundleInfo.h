#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PropertyValue.h"

namespace velmo {

// The information dictionary of an installed bundle, "Contents/Info.plist".
class BundleInfo {
public:
    // The bundle at the path; nothing when its dictionary cannot be read or is no dictionary.
    static std::optional<BundleInfo> read(const std::filesystem::path& bundle);
    // The bundle `name` in the open folder, no link followed on the way.
    static std::optional<BundleInfo> readAt(int parentFd, const std::string& name);

    // The text value of the key; empty when it is missing or not a text.
    std::string text(std::string_view key) const;

private:
    static std::optional<BundleInfo> decode(const std::optional<std::string>& bytes);

    platform::PropertyDictionary dictionary_;
};

}  // namespace velmo
