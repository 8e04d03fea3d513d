// Times what Clean Uninstall does with a large leftover (measuring its allocated size, then removing
// it through the safe deletion walker) beside the system's own tools on the same tree in the same
// run: "du -sk" followed by "rm -rf". The goal is at most 1.5 times the tools' time.
//
// The tree (folders of 1000 small files) is written afresh before each timed removal. Three rounds,
// the tools and the routine taking turns; the best time of each counts. The tree lies in the
// system's temporary folder ($TMPDIR).
//
//   CleanUninstallRemovalBench [files]    (default 100000)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cleanup/SafeDeletionWalker.h"
#include "optimizer/CleanUninstallService.h"
#include "testkit/TempDir.h"

extern char** environ;

using namespace velmo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFilesPerFolder = 1000;

void writeTree(const fs::path& root, int files) {
    fs::create_directories(root);
    for (int i = 0; i < files; ++i) {
        const fs::path folder = root / ("d" + std::to_string(i / kFilesPerFolder));
        if (i % kFilesPerFolder == 0) fs::create_directories(folder);
        FILE* out = std::fopen((folder / ("f" + std::to_string(i))).c_str(), "wb");
        if (!out) std::exit(1);
        std::fputs("leftover\n", out);
        std::fclose(out);
    }
}

bool runTool(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double secondsOf(const std::function<bool()>& work) {
    const auto start = Clock::now();
    if (!work()) {
        std::fprintf(stderr, "a timed step failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    testkit::TempDir dir;
    const fs::path base = dir / "home";
    const fs::path root = base / ".cache";
    const fs::path tree = root / "org.example.Tool";

    double tools = 1e9, routine = 1e9;
    std::int64_t measured = 0;
    for (int round = 0; round < 3; ++round) {
        writeTree(tree, files);
        tools = std::min(tools, secondsOf([&] {
                    return runTool({"/usr/bin/du", "-sk", tree.string()}) &&
                           runTool({"/bin/rm", "-rf", tree.string()});
                }));

        writeTree(tree, files);
        routine = std::min(routine, secondsOf([&] {
                      measured = optimizer::CleanUninstallService::allocatedSize(tree);
                      struct stat st {};
                      if (::lstat(tree.c_str(), &st) != 0) return false;
                      cleanup::SafeDeletionWalker walker({base.native()});
                      return walker.removeTree(root.native(), tree.native(),
                                               {static_cast<std::uint64_t>(st.st_dev),
                                                static_cast<std::uint64_t>(st.st_ino),
                                                static_cast<std::uint32_t>(st.st_uid)}) ==
                             cleanup::SafeDeletionWalker::Outcome::removed;
                  }));
    }
    const double ratio = routine / tools;
    std::printf("%d files (%lld bytes allocated): du -sk + rm -rf %.3f s, size + removal %.3f s, ratio %.2f (goal <= 1.5)\n",
                files, static_cast<long long>(measured), tools, routine, ratio);
    return ratio <= 1.5 ? 0 : 2;
}
