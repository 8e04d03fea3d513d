// A stand-in for the running program at an update's hand-off:
//     velmo_handoff_standin INSTALLER MONITOR PACKAGE VERSION
// writes the relaunch marker, hands the package to the installer through the package opener, starts
// the relaunch monitor, says "opened" on standard output and then runs until TERM, as the program does.
#include <signal.h>

#include <cstdio>
#include <memory>

#include "platform/Locations.h"
#include "platform/linux/InstallerPackageOpener.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "updater/UpdateRelaunchCoordinator.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);

    auto launcher = std::make_shared<velmo::platform::linux_impl::PosixProcessLauncher>();
    const auto locations = velmo::platform::Locations::fromProcess();
    const velmo::UpdateRelaunchCoordinator coordinator(locations, launcher, argv[2]);
    if (coordinator.markPending(argv[4])) return 3;
    velmo::platform::linux_impl::InstallerPackageOpener opener(launcher, argv[1]);
    if (!opener.open(argv[3])) return 4;
    if (coordinator.startMonitor(argv[4])) return 5;
    std::printf("opened\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&term, &signal);
    return 0;
}
