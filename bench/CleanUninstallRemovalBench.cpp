// Times what Clean Uninstall does with a large leftover (measuring its allocated size, then removing
// it through the safe deletion walker) beside the system's own tools on the same tree in the same
// run: "du -sk" followed by "rm -rf". The goal is at most 1.5 times the tools' time.
//
// The tree (folders of 1000 small files) is written afresh before each timed removal. Pairs of one
// run of each, the order alternating (InterleavedRuns.h); min/median/max of each side, the goal
// judged on the medians. The tree lies in the system's temporary folder ($TMPDIR).
//
//   CleanUninstallRemovalBench [files] [pairs]    (default 100000, 5)
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "InterleavedRuns.h"
#include "cleanup/SafeDeletionWalker.h"
#include "optimizer/CleanUninstallService.h"
#include "testkit/TempDir.h"

using namespace velmo;
namespace fs = std::filesystem;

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

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
    testkit::TempDir dir;
    const fs::path base = dir / "home";
    const fs::path root = base / ".cache";
    const fs::path tree = root / "org.example.Tool";

    bench::Pairs times;
    std::int64_t measured = 0;
    for (int i = 0; i < pairs; ++i) {
        const auto tools = [&] {
            writeTree(tree, files);
            return bench::timeCall([&] {
                return bench::runProgram({"/usr/bin/du", "-sk", tree.string()}) &&
                       bench::runProgram({"/bin/rm", "-rf", tree.string()});
            });
        };
        const auto routine = [&] {
            writeTree(tree, files);
            return bench::timeCall([&] {
                measured = optimizer::CleanUninstallService::allocatedSize(tree);
                struct stat st {};
                if (::lstat(tree.c_str(), &st) != 0) return false;
                cleanup::SafeDeletionWalker walker({base.native()});
                return walker.removeTree(
                           root.native(), tree.native(),
                           {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                            static_cast<std::uint32_t>(st.st_uid)}) ==
                       cleanup::SafeDeletionWalker::Outcome::removed;
            });
        };
        times.run(i % 2 == 0, routine, tools);
    }
    std::printf("%d files (%lld bytes allocated)\n", files, static_cast<long long>(measured));
    bench::printHeader();
    return bench::printRow("size + removal vs du + rm", times, 1.5) ? 0 : 2;
}
