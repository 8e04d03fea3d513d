// What a scan and a clean run leave out is named, place by place and tool by tool, with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CatalogHome.h"
#include "CleanupHarness.h"
#include "testkit/TempDir.h"

using namespace velmo::cleanup;
using namespace velmo::cleanup::testing;
namespace fs = std::filesystem;
namespace testkit = velmo::testkit;
using Skips = std::vector<CleanupSkip>;

namespace {

// An executable /bin/sh script.
void script(const fs::path& path, const std::string& body) {
    testkit::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
}

// Package managers from bin only, started with the home's own environment.
CleanupService::Options toolsIn(const CatalogHome& home, const fs::path& bin) {
    auto options = CatalogHome::noTools();
    options.tools.searchFolders = {bin};
    options.tools.environment =
        CleanupProcessEnvironment::Environment{{"HOME", home.home.string()}, {"PATH", "/usr/bin:/bin"}};
    return options;
}

}  // namespace

namespace velmo::cleanup {
void PrintTo(const CleanupSkip& skip, std::ostream* out) {
    *out << "{" << skip.kind << ", " << skip.label << ", {";
    for (const auto& program : skip.programs) *out << program << " ";
    *out << "}}";
}
}  // namespace velmo::cleanup

TEST(CleanupSkips, AScanNamesEachPlaceAndToolItLeftOutWithItsReason) {
    CatalogHome home;
    home.files({".cache/thumbnails/normal/a.png", ".cache/ruff/0/a", ".cache/zig/o/new", ".cache/zig/o/old"});
    home.links({{".cache/ruff/link", "elsewhere"}});
    const auto now = later()();
    setModified(home.place(".cache/zig/o/new"), now - std::chrono::hours(24));
    setModified(home.place(".cache/zig/o/old"), now - std::chrono::hours(24 * 8));
    // pip is installed, and Python runs: its cache is left alone, and said so.
    script(home.dir / "bin/python3", "exit 1");
    home.processTable->setRunning({"tumblerd", "python3"});

    auto service = home.service(toolsIn(home, home.dir / "bin"), [now] { return now; });
    const auto plan = runScan(home, service).value;
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->skips, (Skips{{"active", "thumbnail cache", {"tumblerd"}},
                                  {"symlink", "Python tooling cache", {}},
                                  {"recent", "compiler cache", {}},
                                  {"active", "pip cache", {"python3"}}}));
    EXPECT_EQ(plan->skippedCount, 4);
    EXPECT_TRUE(plan->externalActions.empty());
    EXPECT_EQ(describeFiles(home, *plan), (std::vector<std::string>{".cache/ruff/0/a", ".cache/zig/o/old"}));
}

TEST(CleanupSkips, ACleanRunNamesWhatItLeftOutBesideWhatTheScanDid) {
    CatalogHome home;
    home.files({".cache/thumbnails/normal/a.png", ".cache/ruff/a", ".cache/zig/b", ".cache/mise/m"});
    // mise measures its cache but fails to clear it.
    script(home.dir / "bin/mise", "exit 1");
    auto service = home.service(toolsIn(home, home.dir / "bin"), later());
    auto plan = runScan(home, service).value;
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->files.size(), 3u);
    ASSERT_EQ(plan->externalActions.size(), 1u);
    plan->skips.push_back({"timeout", "scan", {}});  // as if the scan had run out of time

    // Between the scan and the run the thumbnailer starts and a cache file is rewritten.
    home.processTable->setRunning({"tumblerd"});
    testkit::writeFile(home.place(".cache/ruff/a"), "rewritten");
    const auto result = runClean(home, service, *plan, allCategories()).value;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->removedFiles, 1);
    EXPECT_FALSE(fs::exists(home.place(".cache/zig/b")));
    EXPECT_EQ(result->skips, (Skips{{"timeout", "scan", {}},
                                    {"active", "thumbnail cache", {"tumblerd"}},
                                    {"changed", "Python tooling cache", {}},
                                    {"failed", "mise cache", {}}}));
}
