/*
 * Loads a bundle's Info.plist into a dictionary and answers text lookups from it. read() goes by
 * path and readAt() by an open folder, and both pass what they got to decode(), where a failed
 * read, an undecodable list and a root that is no dictionary all end as nothing.
 */
#include "updater/BundleInfo.h"

#include "support/PropertyList.h"
#include "support/SafeFile.h"

namespace velmo {

namespace {

constexpr std::size_t kMaximumInfoBytes = 1024 * 1024;

}  // namespace

std::optional<BundleInfo> BundleInfo::read(const std::filesystem::path& bundle) {
    return decode(support::readFile(bundle / "Contents" / "Info.plist", kMaximumInfoBytes));
}

std::optional<BundleInfo> BundleInfo::readAt(int parentFd, const std::string& name) {
    return decode(support::readFileAt(parentFd, {name, "Contents", "Info.plist"}, kMaximumInfoBytes));
}

std::optional<BundleInfo> BundleInfo::decode(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    const auto value = support::decodePropertyList(std::string_view(*bytes));
    const auto* dictionary = value ? value->as<platform::PropertyDictionary>() : nullptr;
    if (!dictionary) return std::nullopt;
    BundleInfo info;
    info.dictionary_ = *dictionary;
    return info;
}

std::string BundleInfo::text(std::string_view key) const {
    const auto found = dictionary_.find(std::string(key));
    // A missing key and a value of another type look the same to the caller: both give an empty
    // string.
    if (found == dictionary_.end()) return {};
    const auto* text = found->second.as<std::string>();
    return text ? *text : std::string();
}

}  // namespace velmo
