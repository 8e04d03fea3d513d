// velmo-update-monitor VERSION: opens ~/Applications/Velmo.app once that version is really installed
// there; gives up after 30 minutes.
#include <time.h>

#include <chrono>
#include <thread>

#include "platform/Locations.h"
#include "platform/ProcessEnvironment.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "updater/RelaunchMonitor.h"
#include "updater/UpdateReceipt.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto locations = velmo::platform::Locations::fromProcess();
    // The launch callback holds this by reference, so it is declared before the monitor and
    // outlives it.
    velmo::platform::linux_impl::PosixProcessLauncher launcher;
    const velmo::RelaunchMonitor monitor(
        {velmo::UpdateReceipt::bundle(locations), velmo::UpdateReceipt::location(locations)},
        // The continuous clock: time asleep counts towards the deadline.
        {[] {
             timespec now{};
             ::clock_gettime(CLOCK_BOOTTIME, &now);
             // Both fields add up to one duration: tv_sec 12 with tv_nsec 500000000 gives 12.5
             // seconds.
             return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
         },
         [](velmo::RelaunchMonitor::Duration pause) { std::this_thread::sleep_for(pause); }},
        [&](const std::filesystem::path& program) {
            velmo::platform::DetachedRequest request;
            request.executable = program.string();
            request.environment = velmo::platform::currentProcessEnvironment();
            // The program starts in the home folder, not in whatever folder this process was
            // started from.
            request.workingFolder = velmo::platform::Locations::fromProcess().home().string();
            // Only launchFailed counts as a failure: a program that started and has already exited
            // still yields true, whatever its exit status.
            return launcher.startDetached(request).outcome != velmo::platform::DetachedResult::Outcome::launchFailed;
        });
    // The version goes in as typed, and the result of run becomes the exit status.
    return monitor.run(argv[1]);
}
