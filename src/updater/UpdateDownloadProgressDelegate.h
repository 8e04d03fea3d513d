#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace velmo {

// Turns the byte counts of one package download attempt into whole percents, each reported once.
// The download calls it on its own thread; the callback runs there, outside the lock.
class UpdateDownloadProgressDelegate {
public:
    // expectedBytes measures the download when the server announces no size; raised to at least 1.
    UpdateDownloadProgressDelegate(std::int64_t expectedBytes, std::function<void(double)> progress);

    // Bytes written so far and the size the server announced (below 1: none). Reports at most 0.99:
    // the whole is reported only once the package has passed every check.
    void didWriteData(std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);

private:
    const std::int64_t expectedBytes_;
    const std::function<void(double)> progress_;
    std::mutex lock_;
    int lastPercent_ = -1;
};

}  // namespace velmo
