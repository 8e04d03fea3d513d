// Times the clean-up scan and the clean run on a synthetic home of 200,000 files in 2,000 folders
// below catalog roots, beside the system's own tools on the same files:
// - the scan as a whole program (CleanupScanList: start-up, catalog, process table, walk and plan)
//   against "du -sk" of the catalog roots, both on the same tree, in time and in peak memory;
// - the clean run of a scanned tree against "rm -rf" of an identical copy, both freshly built and
//   synced.
// Every file of the tree is dated back kAge, beyond every catalog root's minimum age, so that the
// scan offers all of them and builds the plan a user gets; the bench ends with an error when the
// plan holds fewer files than it made.
// Runs are taken in pairs, the order alternating from pair to pair (InterleavedRuns.h); each side is
// reported as min/median/max, and each goal is printed beside its ratio: the scan at most 1.1 times
// du on disk and 1.3 times on tmpfs, its peak memory at most 4 times du's, the clean run at most 1.1
// times rm on disk and 1.3 times on tmpfs. The package managers' own runs (a tool asked for its
// cache folder) are left out of the main scan pairs, as the tools found differ from one system to
// the next; one more line reports the scan with them, against the same goal. The load average is
// printed before and after the pairs. The exit status is 2 when a goal is missed.
// The trees lie in the system's temporary folder ($TMPDIR, e.g. /dev/shm to leave the disk out).
// CLEANUP_SCAN_LIST names another build's scan program to time in place of this build's.
//
//   CleanupScanBench [files] [folders] [pairs] [clean pairs]    (200000, 2000, 9, as many as pairs)
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "InterleavedRuns.h"
#include "cleanup/CleanupService.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/linux/ProcProcessTable.h"
#include "platform/sim/SimMainLoop.h"
#include "testkit/TempDir.h"

using namespace velmo;
namespace fs = std::filesystem;

namespace {

// Catalog folders without owner applications, as most that exist on Linux are.
const char* const kRoots[] = {
    ".cache/ruff", ".cache/zig",        ".cache/bazel", ".cache/terraform",      ".cache/wget",
    ".cache/curl", ".cache/typescript", ".kube/cache",  ".cargo/registry/cache", ".gradle/caches"};
constexpr std::size_t kGroupsPerRoot = 20;  // each group folder holds leaf folders
// How old every file of the tree is made: more than any root's minimum age.
constexpr auto kAge = std::chrono::hours(24 * 60);

// Lays out the files below the roots of base: per root an equal share of the folders, a tenth of
// them group folders holding the rest, the files spread evenly over all folders.
std::size_t build(const fs::path& base, std::size_t files, std::size_t folders) {
    const std::size_t roots = std::size(kRoots);
    const std::size_t perRoot = folders / roots;
    const std::size_t leavesPerGroup = perRoot / kGroupsPerRoot - 1;
    const std::string content(100, 'c');
    const auto dated = std::chrono::system_clock::now() - kAge;
    const timespec when{std::chrono::system_clock::to_time_t(dated), 0};
    const timespec times[2] = {when, when};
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
                ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
                ::futimens(fd, times) != 0) {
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

// Runs a scan or a clean run to its completion on the main loop; the seconds it took.
template <typename Start>
double timeRun(platform::sim::SimMainLoop& mainLoop, Start start) {
    bool done = false;
    const auto begin = bench::Clock::now();
    start(done);
    mainLoop.runUntil([&] { return done; }, std::chrono::minutes(10));
    return bench::secondsSince(begin);
}

// The peak resident memory of the program in MiB, as /usr/bin/time reports it (the program's own,
// plus what time's small copy of itself held before it started it). Ends the benchmark when the
// program fails.
double peakMemory(const fs::path& report, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {}) {
    std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report.string()};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    long kib = -1;
    if (std::FILE* file = bench::runProgram(timed, environment) ? std::fopen(report.c_str(), "r") : nullptr) {
        if (std::fscanf(file, "%ld", &kib) != 1) kib = -1;
        std::fclose(file);
    }
    if (kib < 0) {
        std::fprintf(stderr, "%s failed\n", arguments.front().c_str());
        std::exit(1);
    }
    return static_cast<double>(kib) / 1024.0;
}

void printLoad(const char* when) {
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// Before a timed run: what the run before left to write goes out first, so that neither side of a
// pair pays for the other's writeback; with dropping asked for, the page cache is dropped too (the
// bench ends when it cannot be), otherwise both sides start from the same warm cache.
void prepareRun(bool dropCaches) {
    ::sync();
    if (!dropCaches) return;
    std::FILE* control = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!control || std::fputs("3\n", control) == EOF || std::fclose(control) != 0) {
        std::fprintf(stderr, "the page cache cannot be dropped (root only)\n");
        std::exit(1);
    }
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
    const int pairs = argc > 3 ? std::stoi(argv[3]) : 9;
    const int cleanPairCount = argc > 4 ? std::stoi(argv[4]) : pairs;
    testkit::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path copy = dir / "copy";
    const fs::path state = dir / "state";
    struct statfs fsInfo {};
    const bool onTmpfs = ::statfs(dir.path().c_str(), &fsInfo) == 0 && fsInfo.f_type == TMPFS_MAGIC;
    const double scanGoal = onTmpfs ? 1.3 : 1.1;
    const double cleanGoal = onTmpfs ? 1.3 : 1.1;
    constexpr double kToolsGoal = 1.3;
    constexpr double kMemoryGoal = 4.0;
    const char* drop = std::getenv("CLEANUP_BENCH_DROP_CACHES");
    const bool dropCaches = drop && std::string(drop) == "1";
    std::printf("trees in %s (%s), %s cache\n", dir.path().c_str(), onTmpfs ? "tmpfs" : "disk",
                dropCaches ? "cold" : "warm");

    auto launcher = std::make_shared<platform::linux_impl::PosixProcessLauncher>();
    auto mainLoop = std::make_shared<platform::sim::SimMainLoop>();
    const auto locations =
        platform::Locations::fromMap({{"HOME", home.string()}, {"XDG_STATE_HOME", state.string()}});
    cleanup::CleanupServiceOptions options;
    options.tools.searchFolders.clear();  // the package managers' own runs are not file work
    options.tools.brewExecutables.clear();
    // The tree is dated back, so the service keeps the clock a user has.
    cleanup::CleanupService service(
        locations, [] { return std::chrono::system_clock::now(); },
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
    auto catalogRoots = [&] {
        std::vector<std::string> roots;
        for (const auto& root : service.cleanupRoots()) roots.push_back(root.url.string());
        return roots;
    };

    // The scan program on the home of the tree, as a user would start it.
    std::vector<std::string> scanEnvironment{"HOME=" + home.string(), "XDG_STATE_HOME=" + state.string(),
                                             "PATH=/usr/bin:/bin", "LC_ALL=C"};
    if (const char* temporary = std::getenv("TMPDIR"))
        scanEnvironment.push_back(std::string("TMPDIR=") + temporary);
    const char* other = std::getenv("CLEANUP_SCAN_LIST");
    const std::string scanBinary = other && *other ? other : CLEANUP_SCAN_LIST_BINARY;
    std::printf("scan program %s\n", scanBinary.c_str());
    const std::vector<std::string> scanProgram{scanBinary, "--totals", "--without-tools"};
    const std::vector<std::string> scanProgramWithTools{scanBinary, "--totals"};

    std::printf("Building the synthetic home\n");
    const std::size_t made = build(home, files, folders);
    ::sync();  // no writeback of the new files competes with what is timed
    const auto roots = catalogRoots();
    std::vector<std::string> du{"/usr/bin/du", "-sk"};
    du.insert(du.end(), roots.begin(), roots.end());
    // Once each, untimed: both start from the same cached tree.
    if (!bench::runProgram(du) || !bench::runProgram(scanProgram, scanEnvironment)) {
        std::fprintf(stderr, "du or the scan program failed\n");
        return 1;
    }
    printLoad("before the scan pairs");
    bench::Pairs scanPairs;
    for (int i = 0; i < pairs; ++i)
        scanPairs.run(
            i % 2 == 0,
            [&] {
                prepareRun(dropCaches);
                return bench::timeProgram(scanProgram, scanEnvironment);
            },
            [&] {
                prepareRun(dropCaches);
                return bench::timeProgram(du);
            });
    bench::Pairs toolPairs;  // the package managers found on this system included
    for (int i = 0; i < pairs; ++i)
        toolPairs.run(
            i % 2 == 0,
            [&] {
                prepareRun(dropCaches);
                return bench::timeProgram(scanProgramWithTools, scanEnvironment);
            },
            [&] {
                prepareRun(dropCaches);
                return bench::timeProgram(du);
            });
    bench::Pairs memoryPairs;  // MiB in place of seconds
    for (int i = 0; i < std::min(pairs, 3); ++i)
        memoryPairs.run(
            i % 2 == 0, [&] { return peakMemory(dir / "peak", scanProgram, scanEnvironment); },
            [&] { return peakMemory(dir / "peak", du); });
    printLoad("after the scan pairs");
    cleanup::CleanupPlan plan;
    scan(plan);
    std::printf("  plan: %zu files, %zu folders, %lld bytes, %d skip reasons\n", plan.files.size(),
                plan.directories.size(), static_cast<long long>(plan.reclaimableBytes), plan.skippedCount);
    if (plan.files.size() != made) {
        std::fprintf(stderr,
                     "the scan offered %zu of the %zu files: the timed scan is not the one a user gets\n",
                     plan.files.size(), made);
        return 1;
    }

    // The clean run and rm -rf each delete one of two fresh trees.
    bench::Pairs cleanPairs;
    for (int i = 0; i < cleanPairCount; ++i) {
        if (i > 0) build(home, files, folders);
        build(copy, files, folders);
        ::sync();
        plan = {};
        scan(plan);
        std::vector<std::string> rm{"/bin/rm", "-rf"};
        for (const char* root : kRoots) rm.push_back((copy / root).string());
        cleanup::CleanupResult result;
        const auto runClean = [&] {
            prepareRun(dropCaches);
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
        cleanPairs.run(i % 2 == 0, runClean, [&] {
            prepareRun(dropCaches);
            return bench::timeProgram(rm);
        });
        const std::size_t left = entriesBelow(roots);
        std::printf(
            "  pair %d: clean run %.3f s, rm -rf %.3f s (%s first); %lld bytes freed, %d skipped, %zu "
            "entries left\n",
            i + 1, cleanPairs.velmo.back(), cleanPairs.tool.back(), i % 2 == 0 ? "rm" : "clean run",
            static_cast<long long>(result.cleanedBytes), result.skippedCount, left);
        if (left != 0) return 1;
    }

    printLoad("after the clean pairs");
    bench::printHeader();
    const bool scanMet = bench::printRow("scan program vs du -sk", scanPairs, scanGoal);
    const bool cleanMet =
        cleanPairCount == 0 || bench::printRow("clean run vs rm -rf", cleanPairs, cleanGoal);
    const bool toolsMet = bench::printRow("scan with tools vs du -sk", toolPairs, kToolsGoal);
    const bool memoryMet = bench::printRow("scan peak MiB vs du -sk", memoryPairs, kMemoryGoal);
    return scanMet && cleanMet && toolsMet && memoryMet ? 0 : 2;
}
