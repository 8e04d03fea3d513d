/*
 * Polls the installed bundle and the receipt until both agree on the wanted version, then starts
 * the program. run calls isInstalled once a pass and changes nothing itself. Time, waiting and
 * starting go through the functions given to the constructor.
 */
#include "updater/RelaunchMonitor.h"

#include "platform/AppInfo.h"
#include "support/SafeFile.h"
#include "updater/BundleDigest.h"
#include "updater/BundleInfo.h"
#include "updater/UpdateReceipt.h"

namespace velmo {

namespace {

constexpr std::size_t kMaximumFileBytes = 1024 * 1024;

}  // namespace

RelaunchMonitor::RelaunchMonitor(Places places, Clock clock, Open open)
    : places_(std::move(places)), clock_(std::move(clock)), open_(std::move(open)) {}

bool RelaunchMonitor::isInstalled(const std::string& version) const {
    const auto info = BundleInfo::read(places_.bundle);
    if (!info || info->text(platform::kShortVersionKey) != version) return false;
    if (info->text("CFBundleIdentifier") != platform::kBundleIdentifier) return false;
    const auto receipt = support::readFile(places_.receipt, kMaximumFileBytes);
    if (!receipt || UpdateReceipt::field(*receipt, "version") != version) return false;
    const std::string recorded = UpdateReceipt::field(*receipt, "bundle-digest");
    const auto digest = bundleDigest(places_.bundle);
    // An empty recorded digest counts as not installed, so the polling goes on.
    return digest && !recorded.empty() && *digest == recorded;
}

int RelaunchMonitor::run(const std::string& version) const {
    const Duration deadline = clock_.now() + kDeadline;
    // Tested only between passes: a pass begun at 1799 s may still open the program after the
    // deadline.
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
