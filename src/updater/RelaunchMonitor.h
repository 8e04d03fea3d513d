#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace velmo {

// Waits until an update of the given version is really installed, then opens it: the installed
// bundle's Info.plist names that version and the program's identifier, the receipt's first
// "version:" line names it, and the bundle's digest is the one the receipt holds. One pass a second
// until 1800 s have passed on the continuous clock.
class RelaunchMonitor {
public:
    using Duration = std::chrono::nanoseconds;
    static constexpr std::chrono::seconds kDeadline{1800};
    static constexpr std::chrono::seconds kPause{1};

    struct Places {
        std::filesystem::path bundle;   // the installed "Velmo.app"
        std::filesystem::path receipt;  // the receipt file
    };
    struct Clock {
        std::function<Duration()> now;          // a continuous clock
        std::function<void(Duration)> wait;     // blocks for that long
    };
    // Starts the program detached; false when it could not be started.
    using Open = std::function<bool(const std::filesystem::path& program)>;

    RelaunchMonitor(Places places, Clock clock, Open open);

    // 0 once the new version was opened; 1 when the deadline passed first (or it could not be opened).
    int run(const std::string& version) const;
    // One pass's checks.
    bool isInstalled(const std::string& version) const;

private:
    Places places_;
    Clock clock_;
    Open open_;
};

}  // namespace velmo
