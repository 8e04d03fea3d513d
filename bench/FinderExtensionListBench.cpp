// The extension host's menu listing, as GNOME Files' glue waits for it on its main thread: the median
// time of `velmo-finder-extension --list FILE` on a home with every switch on, against the start of
// `/usr/bin/python3 -c pass`, in turns in the same run. Prints both medians and the ratio (at most 1.5
// is the aim); exits 1 when the listing failed.
//
//   FinderExtensionListBench [runs]        (default 21)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "finder_extension/ContextAction.h"
#include "platform/Locations.h"
#include "platform/linux/PlistFileDefaults.h"
#include "shared/FinderSuiteKeys.h"
#include "testkit/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from the spawn to the exit; negative when the program did not run to a success.
double timedRun(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    velmo::testkit::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(name);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    {
        velmo::platform::linux_impl::PlistFileDefaultsStore store(velmo::platform::Locations::fromProcess());
        auto suite = store.suite(velmo::platform::kAppGroupSuiteName);
        for (const auto action : velmo::allContextActions)
            suite->set(std::string(velmo::FinderSuiteKeys::menuSwitchPrefix) + std::string(velmo::rawValue(action)),
                       true);
        suite->set(velmo::FinderSuiteKeys::extensionEnabled, true);
        suite->synchronize();
    }
    const std::string file = (home / "notes.txt").string();
    std::ofstream(file) << "hello";

    std::vector<double> host, python;
    for (int i = 0; i < runs; ++i) {
        host.push_back(timedRun({VELMO_FINDER_EXTENSION_BINARY, "--list", file}));
        python.push_back(timedRun({"/usr/bin/python3", "-c", "pass"}));
        if (host.back() < 0 || python.back() < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
    }
    const double hostMedian = median(host), pythonMedian = median(python);
    std::printf("velmo-finder-extension --list: median %.1f ms\n", hostMedian);
    std::printf("python3 -c pass:               median %.1f ms\n", pythonMedian);
    std::printf("ratio: %.2f (aim: at most 1.5)\n", hostMedian / pythonMedian);
    return 0;
}
