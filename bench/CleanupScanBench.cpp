// Times the clean-up scan and the clean run on a synthetic home of 200,000 files in 2,000 folders
// below catalog roots, beside the system's own tools on the same files in the same run: "du -sk" of
// the catalog roots (against the scan) and "rm -rf" of an identical copy (against the clean run).
//
// Two rounds, each on freshly built and synced trees: du and the scan take turns five times, then
// the clean run and rm -rf delete one tree each, going first in turn; the best time of each counts.
// The trees lie in the system's temporary folder ($TMPDIR, e.g. /dev/shm to leave the disk out).
//
//   CleanupScanBench [files] [folders]
#include "cleanup/CleanupService.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/ProcProcessTable.h"
#include "platform/sim/SimMainLoop.h"

#include "testkit/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velmo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Catalog folders without owner applications, as most that exist on Linux are.
const char* const kRoots[] = {
    ".cache/ruff", ".cache/zig",        ".cache/bazel", ".cache/terraform",      ".cache/wget",
    ".cache/curl", ".cache/typescript", ".kube/cache",  ".cargo/registry/cache", ".gradle/caches"};
constexpr std::size_t kGroupsPerRoot = 20;  // each group folder holds leaf folders

// Lays out the files below the roots of base: per root an equal share of the folders, a tenth of
// them group folders holding the rest, the files spread evenly over all folders.
std::size_t build(const fs::path& base, std::size_t files, std::size_t folders) {
    const std::size_t roots = std::size(kRoots);
    const std::size_t perRoot = folders / roots;
    const std::size_t leavesPerGroup = perRoot / kGroupsPerRoot - 1;
    const std::string content(100, 'c');
    std::size_t made = 0;
    std::size_t madeFolders = 0;
    for (std::size_t r = 0; r < roots; ++r) {
        std::vector<fs::path> all;
        for (std::size_t g = 0; g < kGroupsPerRoot; ++g) {
            const fs::path group = base / kRoots[r] / ("group" + std::to_string(g));
            all.push_back(group);
            for (std::size_t l = 0; l < leavesPerGroup; ++l)
                all.push_back(group / ("leaf" + std::to_string(l)));
        }
        for (const auto& folder : all) fs::create_directories(folder);
        madeFolders += all.size();
        const std::size_t share = files / roots;
        for (std::size_t i = 0; i < share; ++i) {
            const fs::path file = all[i % all.size()] / ("entry" + std::to_string(i) + ".bin");
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 ||
                ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
                std::perror(file.c_str());
                std::exit(1);
            }
            ::close(fd);
            ++made;
        }
    }
    std::printf("  %zu files in %zu folders below %zu roots of %s\n", made, madeFolders, roots, base.c_str());
    return made;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double timeTool(platform::ProcessLauncher& launcher, const std::string& tool,
                std::vector<std::string> arguments) {
    platform::ProcessRequest request;
    request.executable = tool;
    request.arguments = std::move(arguments);
    request.environment = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    request.standardOutput = platform::OutputRoute::discard;
    request.timeout = std::chrono::minutes(10);
    const auto start = Clock::now();
    const auto result = launcher.run(request);
    const double took = seconds(Clock::now() - start);
    if (!result.succeeded()) {
        std::fprintf(stderr, "%s failed\n", tool.c_str());
        std::exit(1);
    }
    return took;
}

// Runs a scan or a clean run to its completion on the main loop; the seconds it took.
template <typename Start>
double timeRun(platform::sim::SimMainLoop& mainLoop, Start start) {
    bool done = false;
    const auto begin = Clock::now();
    start(done);
    mainLoop.runUntil([&] { return done; }, std::chrono::minutes(10));
    return seconds(Clock::now() - begin);
}

std::size_t entriesBelow(const std::vector<std::string>& roots) {
    std::size_t left = 0;
    for (const auto& root : roots)
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            ++left;
    return left;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 200000;
    const std::size_t folders = argc > 2 ? std::stoul(argv[2]) : 2000;
    constexpr int kScanRounds = 5;
    constexpr int kCleanRounds = 2;
    testkit::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path copy = dir / "copy";

    auto launcher = std::make_shared<platform::linux_impl::PosixProcessLauncher>();
    auto mainLoop = std::make_shared<platform::sim::SimMainLoop>();
    const auto locations =
        platform::Locations::fromMap({{"HOME", home.string()}, {"XDG_STATE_HOME", (dir / "state").string()}});
    cleanup::CleanupServiceOptions options;
    options.tools.searchFolders.clear();  // the package managers' own runs are not file work
    options.tools.brewExecutables.clear();
    cleanup::CleanupService service(
        locations, [] { return std::chrono::system_clock::now() + std::chrono::hours(24 * 60); },
        std::make_shared<cleanup::OptimizerLog>(locations),
        std::make_shared<platform::linux_impl::LinuxWorkspace>(), mainLoop, launcher,
        std::make_shared<platform::linux_impl::ProcProcessTable>(), options);
    auto scan = [&](cleanup::CleanupPlan& plan) {
        return timeRun(*mainLoop, [&](bool& done) {
            service.scan(
                std::make_shared<cleanup::CleanupCancellationToken>(), [](double, const std::string&) {},
                [&](cleanup::CleanupPlan found) {
                    plan = std::move(found);
                    done = true;
                });
        });
    };

    double du = 1e9, scanSeconds = 1e9, clean = 1e9, rm = 1e9;
    for (int round = 0; round < kCleanRounds; ++round) {
        std::printf("Round %d: building the synthetic home and its copy\n", round + 1);
        build(home, files, folders);
        build(copy, files, folders);
        ::sync();  // no writeback of the new files competes with what is timed
        std::vector<std::string> roots;
        for (const auto& root : service.cleanupRoots()) roots.push_back(root.url.string());
        std::vector<std::string> copyRoots;
        for (const char* root : kRoots) copyRoots.push_back((copy / root).string());
        std::vector<std::string> duArguments{"-sk"};
        duArguments.insert(duArguments.end(), roots.begin(), roots.end());

        // du and the scan read the same tree, alternately; the best of each counts.
        cleanup::CleanupPlan plan;
        for (int i = 0; i < kScanRounds; ++i) {
            du = std::min(du, timeTool(*launcher, "/usr/bin/du", duArguments));
            plan = {};  // as a new scan drops the plan of the last one
            scanSeconds = std::min(scanSeconds, scan(plan));
        }
        std::printf("  plan: %zu files, %zu folders, %lld bytes, %d skip reasons\n", plan.files.size(),
                    plan.directories.size(), static_cast<long long>(plan.reclaimableBytes),
                    plan.skippedCount);

        // The clean run and rm -rf each delete one of the two trees, taking turns at going first.
        std::vector<std::string> rmArguments{"-rf"};
        rmArguments.insert(rmArguments.end(), copyRoots.begin(), copyRoots.end());
        cleanup::CleanupResult result;
        auto runClean = [&] {
            return timeRun(*mainLoop, [&](bool& done) {
                service.clean(
                    std::move(plan),
                    {cleanup::allCleanupCategories.begin(), cleanup::allCleanupCategories.end()},
                    std::make_shared<cleanup::CleanupCancellationToken>(), [](double, const std::string&) {},
                    [&](cleanup::CleanupResult r) {
                        result = r;
                        done = true;
                    });
            });
        };
        double cleanNow = 0, rmNow = 0;
        if (round % 2 == 0) {
            cleanNow = runClean();
            rmNow = timeTool(*launcher, "/bin/rm", rmArguments);
        } else {
            rmNow = timeTool(*launcher, "/bin/rm", rmArguments);
            cleanNow = runClean();
        }
        std::printf("  clean run %.3f s, rm -rf %.3f s (%s first)\n", cleanNow, rmNow,
                    round % 2 == 0 ? "clean run" : "rm");
        clean = std::min(clean, cleanNow);
        rm = std::min(rm, rmNow);
        const std::size_t left = entriesBelow(roots);
        std::printf("  clean: %lld bytes freed, %d skipped, %zu entries left below the roots\n",
                    static_cast<long long>(result.cleanedBytes), result.skippedCount, left);
        if (left != 0) return 1;
        for (const auto& root : roots) fs::remove(root);
    }

    const double scanRatio = scanSeconds / du;
    const double cleanRatio = clean / rm;
    std::printf("\n%-28s %9s %9s %8s %s\n", "best of each", "velmo s", "tool s", "ratio", "goal <= 1.5");
    std::printf("%-28s %9.3f %9.3f %8.2f %s\n", "scan vs du -sk", scanSeconds, du, scanRatio,
                scanRatio <= 1.5 ? "met" : "MISSED");
    std::printf("%-28s %9.3f %9.3f %8.2f %s\n", "clean run vs rm -rf", clean, rm, cleanRatio,
                cleanRatio <= 1.5 ? "met" : "MISSED");
    return scanRatio <= 1.5 && cleanRatio <= 1.5 ? 0 : 2;
}
