/*
 * Scales byte counts to a percent and passes it on when it differs from the last one, which the
 * lock guards.
 */
#include "updater/UpdateDownloadProgressDelegate.h"

#include <algorithm>

namespace velmo {

UpdateDownloadProgressDelegate::UpdateDownloadProgressDelegate(std::int64_t expectedBytes,
                                                               std::function<void(double)> progress)
    : expectedBytes_(std::max<std::int64_t>(expectedBytes, 1)), progress_(std::move(progress)) {}

void UpdateDownloadProgressDelegate::didWriteData(std::int64_t totalBytesWritten,
                                                  std::int64_t totalBytesExpectedToWrite) {
    const std::int64_t total = totalBytesExpectedToWrite >= 1 ? totalBytesExpectedToWrite : expectedBytes_;
    const double fraction = static_cast<double>(totalBytesWritten) / static_cast<double>(total) * 100.0;
    // 1500 of 2000 bytes gives 75, reported as 0.75; a full count gives 99. Clamping before the
    // cast keeps oversized counts within range.
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 99.0));
    {
        std::lock_guard lock(lock_);
        // lastPercent_ starts at -1, so 0 percent is reported too.
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
    }
    if (progress_) progress_(percent / 100.0);
}

}  // namespace velmo
