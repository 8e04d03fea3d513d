#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "optimizer/OptimizerSettingsRepairs.h"
#include "platform/sim/SimDesktopSearch.h"
#include "platform/sim/SimProcessLauncher.h"
#include "platform/sim/SimProcessTable.h"
#include "testkit/TempDir.h"

using velmo::optimizer::OptimizerProcessRunner;
using velmo::optimizer::OptimizerRecoveryFolder;
using velmo::optimizer::OptimizerSettingsRepairs;
using velmo::optimizer::OptimizerTaskOutcome;
using velmo::platform::DesktopSearch;
using velmo::platform::Locations;
using velmo::platform::ProcessRequest;
using velmo::platform::ProcessResult;
using velmo::platform::sim::SimDesktopSearch;
using velmo::platform::sim::SimProcessLauncher;
using velmo::platform::sim::SimProcessTable;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr const char* kValidPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict><key>a</key>"
    "<integer>1</integer></dict></plist>\n";
constexpr const char* kBrokenPlist = "<plist version=\"1.0\"><dict><key>a</key><integer>1</integer>";
constexpr const char* kBrokenXml = "<settings><value>1</settings>";
// Declared only in an external DTD that is never read: well-formed all the same.
constexpr const char* kExternalEntityXml =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html><body>a&nbsp;b</body></html>\n";

struct Fixture {
    TempDir dir;
    fs::path home = dir / "home";
    Locations locations = Locations::fromMap({{"HOME", home.string()}});
    fs::path config = locations.configHome();
    fs::path recovery = home / ".local/share/Velmo/Recovery";
    std::shared_ptr<SimProcessLauncher> launcher = std::make_shared<SimProcessLauncher>();
    std::shared_ptr<SimProcessTable> processes = std::make_shared<SimProcessTable>();
    std::shared_ptr<SimDesktopSearch> search = std::make_shared<SimDesktopSearch>();
    bool defaultsExecutable = true;

    Fixture() { fs::create_directories(config); }

    OptimizerSettingsRepairs repairs(std::optional<std::string> defaultsTool = std::nullopt) {
        auto runner = std::make_shared<OptimizerProcessRunner>(
            launcher, std::map<std::string, std::string>{},
            [this](const std::string&) { return defaultsExecutable; });
        auto context = OptimizerSettingsRepairs::contextFor(
            locations, runner, std::make_shared<OptimizerRecoveryFolder>(home, recovery, ::getuid()),
            processes, search, ::getuid());
        context.defaultsTool = std::move(defaultsTool);
        return OptimizerSettingsRepairs(context);
    }

    std::size_t recovered(const std::string& category) const {
        const auto folder = recovery / category;
        if (!fs::exists(folder)) return 0;
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

}  // namespace

TEST(BrokenPreferences, MovesOnlySettingsFilesThatDoNotParse) {
    Fixture f;
    writeFile(f.config / "editor/settings.plist", kBrokenPlist);
    writeFile(f.config / "viewer/layout.xml", kBrokenXml);
    writeFile(f.config / "top.xml", kBrokenXml);
    writeFile(f.config / "fine/a.plist", kValidPlist);
    writeFile(f.config / "fine/b.xml", kExternalEntityXml);
    writeFile(f.config / "fine/c.xml", "<a xmlns:x='u'><x:b/></a>");
    // An external entity is never read: were it read, its broken markup would break the document.
    writeFile(f.dir / "part.txt", "<unclosed");
    writeFile(f.config / "fine/d.xml",
              "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + (f.dir / "part.txt").string() + "\">]><a>&x;</a>");
    // Formats that are never judged, nested too deep, or hidden.
    writeFile(f.config / "app/settings.json", "{ // comment\n }");
    writeFile(f.config / "app/app.ini", "[x\n");
    writeFile(f.config / "app/deeper/x.xml", kBrokenXml);
    writeFile(f.config / ".hidden.xml", kBrokenXml);
    writeFile(f.config / ".hidden/x.xml", kBrokenXml);

    EXPECT_EQ(f.repairs().repairBrokenPreferences(), OptimizerTaskOutcome::completed);
    EXPECT_FALSE(fs::exists(f.config / "editor/settings.plist"));
    EXPECT_FALSE(fs::exists(f.config / "viewer/layout.xml"));
    EXPECT_FALSE(fs::exists(f.config / "top.xml"));
    EXPECT_EQ(f.recovered("Preferences"), 3u);
    for (const char* stays : {"fine/a.plist", "fine/b.xml", "fine/c.xml", "fine/d.xml", "app/settings.json",
                              "app/app.ini", "app/deeper/x.xml", ".hidden.xml", ".hidden/x.xml"})
        EXPECT_TRUE(fs::exists(f.config / stays)) << stays;
    // Asked about the owners by name: the sub-folder, or the file's stem at the top.
    EXPECT_EQ(f.processes->queryCount(), 3u);
}

TEST(BrokenPreferences, LeavesTheFileOfARunningOwnerAndSkips) {
    Fixture f;
    writeFile(f.config / "velmo/com.quintel.Velmo.plist", kBrokenPlist);
    writeFile(f.config / "editor/state.xml", kBrokenXml);
    f.processes->setRunning({"velmo"});
    EXPECT_EQ(f.repairs().repairBrokenPreferences(), OptimizerTaskOutcome::skipped);
    EXPECT_TRUE(fs::exists(f.config / "velmo/com.quintel.Velmo.plist"));
    EXPECT_FALSE(fs::exists(f.config / "editor/state.xml"));

    // A process table that cannot be read counts every owner as running.
    writeFile(f.config / "editor/state.xml", kBrokenXml);
    f.processes->setUnreadable(true);
    EXPECT_EQ(f.repairs().repairBrokenPreferences(), OptimizerTaskOutcome::skipped);
    EXPECT_TRUE(fs::exists(f.config / "editor/state.xml"));
}

TEST(BrokenPreferences, NeverMovesALinkedFile) {
    Fixture f;
    writeFile(f.dir / "elsewhere.xml", kBrokenXml);
    fs::create_directories(f.config / "tool");
    fs::create_symlink(f.dir / "elsewhere.xml", f.config / "tool/link.xml");
    writeFile(f.config / "tool/hard.xml", kBrokenXml);
    fs::create_hard_link(f.config / "tool/hard.xml", f.dir / "second.xml");
    EXPECT_EQ(f.repairs().repairBrokenPreferences(), OptimizerTaskOutcome::completed);
    EXPECT_TRUE(fs::is_symlink(f.config / "tool/link.xml"));
    EXPECT_TRUE(fs::exists(f.config / "tool/hard.xml"));
    EXPECT_EQ(f.recovered("Preferences"), 0u);

    // A linked sub-folder is not entered.
    writeFile(f.dir / "other/x.xml", kBrokenXml);
    fs::create_directory_symlink(f.dir / "other", f.config / "linked");
    EXPECT_EQ(f.repairs().repairBrokenPreferences(), OptimizerTaskOutcome::completed);
    EXPECT_TRUE(fs::exists(f.dir / "other/x.xml"));
}

TEST(BrokenPreferences, ExaminesAtMostFiveHundredFilesPerRun) {
    Fixture f;
    for (int i = 0; i < 600; ++i) writeFile(f.config / "many" / (std::to_string(i) + ".xml"), kBrokenXml);
    EXPECT_EQ(f.repairs().repairBrokenPreferences(), OptimizerTaskOutcome::completed);
    EXPECT_EQ(f.recovered("Preferences"), 500u);
    EXPECT_EQ(f.repairs().repairBrokenPreferences(), OptimizerTaskOutcome::completed);
    EXPECT_EQ(f.recovered("Preferences"), 600u);
}

TEST(BrokenPreferences, AnUnlistableFolderIsSkipped) {
    Fixture f;
    fs::remove_all(f.config);
    EXPECT_EQ(f.repairs().repairBrokenPreferences(), OptimizerTaskOutcome::skipped);
}

TEST(SharedFileLists, MovesABrokenRecentFilesList) {
    Fixture f;
    const auto list = f.home / ".local/share/recently-used.xbel";
    EXPECT_EQ(f.repairs().repairSharedFileLists(), OptimizerTaskOutcome::completed);  // none at all

    writeFile(list, "<?xml version=\"1.0\"?><xbel version=\"1.0\"></xbel>");
    EXPECT_EQ(f.repairs().repairSharedFileLists(), OptimizerTaskOutcome::completed);
    EXPECT_TRUE(fs::exists(list));

    writeFile(list, "<?xml version=\"1.0\"?><xbel version=\"1.0\"><bookmark href=\"file:///a\">");
    fs::create_hard_link(list, f.dir / "second");
    EXPECT_EQ(f.repairs().repairSharedFileLists(), OptimizerTaskOutcome::skipped);  // refused: two links
    EXPECT_TRUE(fs::exists(list));

    fs::remove(f.dir / "second");
    EXPECT_EQ(f.repairs().repairSharedFileLists(), OptimizerTaskOutcome::completed);
    EXPECT_FALSE(fs::exists(list));
    EXPECT_EQ(f.recovered("SharedFileLists"), 1u);
}

TEST(LegacyOverrides, DeletesOnlyTheOverridesThatAreSet) {
    Fixture f;
    const std::map<std::string, std::string> values{
        {"NSAppSleepDisabled", "1\n"},
        {"NSDisabledAutomaticTermination", "0\n"},
        {"skip-verify", " YES \n"},
        {"skip-verify-locked", "false"},
    };  // skip-verify-remote is absent
    f.launcher->setHandler("/usr/bin/defaults", [&](const ProcessRequest& request) -> ProcessResult {
        const auto& args = request.arguments;
        if (args.at(0) == "read") {
            const auto it = values.find(args.at(2));
            return it == values.end() ? SimProcessLauncher::exited(1, "", "does not exist")
                                      : SimProcessLauncher::exited(0, it->second);
        }
        return SimProcessLauncher::exited(args.at(2) == "skip-verify" ? 1 : 0);
    });
    EXPECT_EQ(f.repairs("/usr/bin/defaults").restoreLegacyOverrides(), OptimizerTaskOutcome::skipped);
    std::vector<std::vector<std::string>> deletes;
    for (const auto& args : f.launcher->argumentsOf("/usr/bin/defaults"))
        if (args.at(0) == "delete") deletes.push_back(args);
    EXPECT_EQ(deletes, (std::vector<std::vector<std::string>>{
                           {"delete", "NSGlobalDomain", "NSAppSleepDisabled"},
                           {"delete", "com.apple.frameworks.diskimages", "skip-verify"},
                       }));
    EXPECT_EQ(f.launcher->argumentsOf("/usr/bin/defaults").size(), 7u);  // five reads, two deletes
}

TEST(LegacyOverrides, UnavailableWithoutTheToolAndSkippedWhenItCannotRun) {
    Fixture f;
    EXPECT_EQ(f.repairs().restoreLegacyOverrides(), OptimizerTaskOutcome::unavailable);
    f.defaultsExecutable = false;
    EXPECT_EQ(f.repairs("/usr/bin/defaults").restoreLegacyOverrides(), OptimizerTaskOutcome::skipped);
    EXPECT_TRUE(f.launcher->requests().empty());
}

TEST(IndexingRules, RemovesOnlyRulesOfFoldersThatAreGone) {
    Fixture f;
    const std::string home = f.home.string();
    fs::create_directories(f.home / "Projects");
    writeFile(f.home / "Projects/notes.txt");
    fs::create_directories(f.dir / "outside");
    f.search->setEngine(DesktopSearch::Engine::tracker3);
    f.search->setRules({
        {"index-recursive-directories",
         {"&DOCUMENTS", "$HOME", home + "/Projects", home + "/gone", home + "/missing/child",
          home + "/Projects/../gone", f.dir.path().string() + "/vanished", home, "relative/gone",
          home + "/also gone/", home + "/Projects/notes.txt/child"}},
        {"index-single-directories", {home + "/only-gone"}},
        {"unchanged", {"&DOWNLOAD"}},
    });
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::completed);
    EXPECT_EQ(f.search->removals(),
              (std::vector<SimDesktopSearch::Removal>{
                  {"index-recursive-directories",
                   {home + "/gone", home + "/also gone/"},
                   {"&DOCUMENTS", "$HOME", home + "/Projects", home + "/missing/child",
                    home + "/Projects/../gone", f.dir.path().string() + "/vanished", home, "relative/gone",
                    home + "/Projects/notes.txt/child"}},  // "not a folder" is not "gone"
                  {"index-single-directories", {home + "/only-gone"}, {}},
              }));

    // Nothing left to prune: nothing written.
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::completed);
    EXPECT_EQ(f.search->removals().size(), 2u);
}

TEST(IndexingRules, OutcomeFollowsTheIndexer) {
    Fixture f;
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::unavailable);

    f.search->setEngine(DesktopSearch::Engine::baloo);
    f.search->setRulesUnreadable(true);
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::completed);

    f.search->setRulesUnreadable(false);
    f.search->setRules({{"includeFolders", {f.home.string() + "/gone"}}});
    f.search->setRemovalSucceeds(false);
    EXPECT_EQ(f.repairs().pruneOrphanedSpotlightRules(), OptimizerTaskOutcome::skipped);
}
