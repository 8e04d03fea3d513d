#include "updater/RelaunchMonitor.h"

#include "platform/AppInfo.h"
#include "support/PropertyList.h"
#include "support/SafeFile.h"
#include "updater/BundleDigest.h"
#include "updater/UpdateReceipt.h"

namespace velmo {

namespace {

constexpr std::size_t kMaximumFileBytes = 1024 * 1024;

// A text value of the dictionary; empty when the file, the key or the text is missing.
std::string infoValue(const platform::PropertyValue* plist, const std::string& key) {
    const auto* dictionary = plist ? plist->as<platform::PropertyDictionary>() : nullptr;
    if (!dictionary) return {};
    const auto found = dictionary->find(key);
    if (found == dictionary->end()) return {};
    const auto* text = found->second.as<std::string>();
    return text ? *text : std::string();
}

}  // namespace

RelaunchMonitor::RelaunchMonitor(Places places, Clock clock, Open open)
    : places_(std::move(places)), clock_(std::move(clock)), open_(std::move(open)) {}

bool RelaunchMonitor::isInstalled(const std::string& version) const {
    const auto plistBytes = support::readFile(places_.bundle / "Contents" / "Info.plist", kMaximumFileBytes);
    const auto plist = plistBytes ? support::decodePropertyList(std::string_view(*plistBytes)) : std::nullopt;
    const platform::PropertyValue* value = plist ? &*plist : nullptr;
    if (infoValue(value, std::string(platform::kShortVersionKey)) != version) return false;
    if (infoValue(value, "CFBundleIdentifier") != platform::kBundleIdentifier) return false;
    const auto receipt = support::readFile(places_.receipt, kMaximumFileBytes);
    if (!receipt || UpdateReceipt::field(*receipt, "version") != version) return false;
    const std::string recorded = UpdateReceipt::field(*receipt, "bundle-digest");
    const auto digest = bundleDigest(places_.bundle);
    return digest && !recorded.empty() && *digest == recorded;
}

int RelaunchMonitor::run(const std::string& version) const {
    const Duration deadline = clock_.now() + kDeadline;
    while (clock_.now() < deadline) {
        if (isInstalled(version)) {
            clock_.wait(kPause);
            return open_(places_.bundle / "Contents" / "bin" / "velmo") ? 0 : 1;
        }
        clock_.wait(kPause);
    }
    return 1;
}

}  // namespace velmo
