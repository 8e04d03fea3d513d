// A stand-in for the running program at an update's hand-off:
//     velmo_handoff_standin INSTALLER MONITOR PACKAGE VERSION
// writes the relaunch marker, hands the package to the installer through the package opener, starts
// the relaunch monitor, says "opened" on standard output and then runs until TERM, as the program does.
// With VELMO_STANDIN_BLOCK_RECEIPT set, it makes a folder of that path as it ends, so that the
// installer cannot write its receipt there. Started without arguments (as the installer starts the
// program again), it writes "restarted" into the file VELMO_STANDIN_RESTARTED names and ends.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/Locations.h"
#include "platform/linux/InstallerPackageOpener.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "updater/UpdateRelaunchCoordinator.h"

int main(int argc, char** argv) {
    if (argc == 1) {
        const char* restarted = std::getenv("VELMO_STANDIN_RESTARTED");
        if (!restarted) return 2;
        std::ofstream(restarted) << "restarted\n";
        return 0;
    }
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
    if (const char* blocked = std::getenv("VELMO_STANDIN_BLOCK_RECEIPT")) {
        std::filesystem::create_directories(blocked);
        std::ofstream(std::filesystem::path(blocked) / "in the way") << "a folder where the receipt goes\n";
    }
    return 0;
}
