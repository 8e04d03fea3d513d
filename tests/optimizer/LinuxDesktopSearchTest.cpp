/*
 * Checks how folder rules of the desktop's file indexer are read and how rules for vanished
 * folders are pruned, for Tracker and for Baloo. Each indexer test builds a temporary home, makes
 * a search object from that home's environment and tool paths, and passes it to the repair task.
 * The outcome is then compared with what the settings or a logging script show. Small shell
 * scripts take the place of tools that must fail, lie or record their arguments. The environment
 * is handed over when the search object is made, so changes to it must come first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "optimizer/OptimizerSettingsRepairs.h"
#include "platform/linux/GVariantText.h"
#include "platform/linux/LinuxDesktopSearch.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "testkit/TempDir.h"
#include "testkit/TrackerMiner.h"

using velmo::optimizer::OptimizerProcessRunner;
using velmo::optimizer::OptimizerRecoveryFolder;
using velmo::optimizer::OptimizerSettingsRepairs;
using velmo::optimizer::OptimizerTaskOutcome;
using velmo::platform::DesktopSearch;
using velmo::platform::Locations;
using velmo::platform::OutputRoute;
using velmo::platform::ProcessRequest;
using velmo::platform::linux_impl::formatGVariantStringArray;
using velmo::platform::linux_impl::LinuxDesktopSearch;
using velmo::platform::linux_impl::parseGVariantStringArray;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::testkit::readText;
using velmo::testkit::TempDir;
using velmo::testkit::TrackerMiner;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;
constexpr const char* kRecursive = "index-recursive-directories";
constexpr const char* kSingle = "index-single-directories";

// Writing to a path already in use replaces the script there, so a test can change a tool's
// behaviour while a search object keeps its path.
std::string script(const fs::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
    return path.string();
}

// A temporary home whose settings live in a key file below it, read and written by the real
// gsettings with the indexer's installed schema.
struct SearchHome {
    TempDir dir;
    fs::path home = dir / "home";
    fs::path config = home / ".config";
    // Built from home and config, so it has to stay declared after them: members are initialised
    // in order of declaration.
    std::map<std::string, std::string> environment{
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", config.string()},
        {"GSETTINGS_BACKEND", "keyfile"},
        {"PATH", "/usr/bin:/bin"},
        {"LC_ALL", "C.UTF-8"},
    };
    std::shared_ptr<PosixProcessLauncher> launcher = std::make_shared<PosixProcessLauncher>();

    SearchHome() { fs::create_directories(config); }

    // Runs the real tool by its full path, whatever Tools a test gives to the search object. That
    // makes it an independent check of what is stored.
    std::optional<std::string> gsettings(std::vector<std::string> arguments) const {
        ProcessRequest request;
        request.executable = "/usr/bin/gsettings";
        request.arguments = std::move(arguments);
        request.environment = environment;
        request.standardOutput = OutputRoute::capture;
        request.timeout = std::chrono::seconds(30);
        auto result = launcher->run(request);
        if (!result.succeeded()) return std::nullopt;
        return result.standardOutput;
    }
    void setRules(const char* key, const Strings& rules) const {
        ASSERT_TRUE(
            gsettings({"set", LinuxDesktopSearch::kTrackerSchema, key, formatGVariantStringArray(rules)}));
    }
    // No value means that either the read failed or the text was not a string array; an empty
    // array is a value of its own.
    std::optional<Strings> rules(const char* key) const {
        const auto text = gsettings({"get", LinuxDesktopSearch::kTrackerSchema, key});
        if (!text) return std::nullopt;
        return parseGVariantStringArray(*text);
    }

    std::shared_ptr<LinuxDesktopSearch> search(LinuxDesktopSearch::Tools tools = {}) const {
        return std::make_shared<LinuxDesktopSearch>(launcher, environment, config, std::move(tools));
    }
    // Runs only the pruning task, with the temporary home as HOME and a recovery folder beside
    // that home, not inside it.
    OptimizerTaskOutcome prune(std::shared_ptr<DesktopSearch> search) const {
        const auto locations = Locations::fromMap({{"HOME", home.string()}});
        auto runner = std::make_shared<OptimizerProcessRunner>(launcher, environment);
        auto context = OptimizerSettingsRepairs::contextFor(
            locations, runner, std::make_shared<OptimizerRecoveryFolder>(home, dir / "recovery", ::getuid()),
            std::move(search), ::getuid());
        return OptimizerSettingsRepairs(context).pruneOrphanedSpotlightRules();
    }
};

}  // namespace

TEST(GVariantStringArray, ReadsWhatGsettingsPrintsAndNothingElse) {
    EXPECT_EQ(parseGVariantStringArray("['&DESKTOP', \"it's\", '\\\\a\\'b\\n\\u00e9']\n"),
              (Strings{"&DESKTOP", "it's", "\\a'b\n\xc3\xa9"}));
    // GVariant text writes an empty string array with its type, since a bare [] does not tell the
    // element type. Both forms are accepted.
    EXPECT_EQ(parseGVariantStringArray("@as []\n"), Strings{});
    EXPECT_EQ(parseGVariantStringArray("[]"), Strings{});
    for (const char* bad : {"", "['a'", "['a'] x", "['a' 'b']", "[a]", "['\\u12']", "['\\ud800']"})
        EXPECT_EQ(parseGVariantStringArray(bad), std::nullopt) << bad;
}

TEST(LinuxDesktopSearch, PrunesGoneFoldersFromTheRealTrackerSettings) {
    SearchHome h;
    const std::string home = h.home.string();
    fs::create_directories(h.home / "Projects");
    fs::create_directories(h.home / "it's here");
    // Only two of these go: home/gone and the one with quotes in its name, whose parent folder
    // exists. The rule home/missing/child stays because its parent is missing too, and the last
    // one stays because it lies outside the home. Names with both kinds of quote also test the
    // quoting on the way out and back.
    h.setRules(kRecursive, {"&DOCUMENTS", "$HOME", home + "/Projects", home + "/gone", home + "/it's here",
                            home + "/missing/child", home + "/it's \"gone\"", "/nonexistent-outside-home"});
    h.setRules(kSingle, {home + "/only-gone"});
    auto search = h.search();
    ASSERT_EQ(search->engine(), DesktopSearch::Engine::tracker3);

    EXPECT_EQ(h.prune(search), OptimizerTaskOutcome::completed);
    EXPECT_EQ(h.rules(kRecursive), (Strings{"&DOCUMENTS", "$HOME", home + "/Projects", home + "/it's here",
                                            home + "/missing/child", "/nonexistent-outside-home"}));
    // Emptied, not reset: a reset would bring back the default folders.
    EXPECT_EQ(h.gsettings({"get", LinuxDesktopSearch::kTrackerSchema, kSingle}), "@as []\n");
}

TEST(LinuxDesktopSearch, AWriteThatDoesNotHoldSkipsTheTask) {
    SearchHome h;
    h.setRules(kRecursive, {h.home.string() + "/gone"});
    // This script reports the failed write, while the next one claims success and stores nothing.
    // Only reading the setting back can tell the second case. Every other command goes on to the
    // real gsettings.
    const auto refusing =
        script(h.dir / "refusing", "[ \"$1\" = set ] && exit 1\nexec /usr/bin/gsettings \"$@\"");
    const auto dropping =
        script(h.dir / "dropping", "[ \"$1\" = set ] && exit 0\nexec /usr/bin/gsettings \"$@\"");
    for (const auto& gsettings : {refusing, dropping}) {
        SCOPED_TRACE(gsettings);
        LinuxDesktopSearch::Tools tools;
        tools.gsettings = gsettings;
        EXPECT_EQ(h.prune(h.search(tools)), OptimizerTaskOutcome::skipped);
        // The rule is still stored in both cases, so a task that reported completion would be
        // wrong.
        EXPECT_EQ(h.rules(kRecursive), Strings{h.home.string() + "/gone"});
    }
}

TEST(LinuxDesktopSearch, AsksTheRunningMinerOnTheBusAndNotThroughItsTool) {
    SearchHome h;
    TrackerMiner miner(h.environment, h.dir / "miner.log");
    ASSERT_EQ(miner.problem(), "");
    // Takes over the miner's environment before the search object is made; one made earlier would
    // not have it.
    h.environment = miner.environment();
    LinuxDesktopSearch::Tools tools;
    const fs::path used = h.dir / "tracker3-used";
    // Any call of this tool leaves a file behind and fails. The answers below must therefore come
    // over the bus, and the last check finds no such file.
    tools.tracker3 = script(h.dir / "tracker3", "touch '" + used.string() + "'\nexit 1");
    auto search = h.search(tools);
    ASSERT_EQ(search->engine(), DesktopSearch::Engine::tracker3);
    EXPECT_TRUE(search->isRunning());
    EXPECT_TRUE(search->status());
    // The endpoint's answer as it sends it: one row naming the one variable.
    const auto answer = search->query("SELECT ?x WHERE { BIND(\"velmo-probe\" AS ?x) }");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("velmo-probe"), std::string::npos);
    // A query the endpoint rejects gives no value, which differs from an answer without rows.
    EXPECT_EQ(search->query("this is no SPARQL"), std::nullopt);
    EXPECT_FALSE(fs::exists(used));
}

TEST(LinuxDesktopSearch, RemovesGoneFoldersThroughBalooctl) {
    SearchHome h;
    const std::string home = h.home.string();
    fs::create_directories(h.home / "Music");
    const auto log = h.dir / "balooctl.log";
    LinuxDesktopSearch::Tools tools;
    // A path without a file rules out Tracker, so the choice falls to Baloo.
    tools.tracker3 = (h.dir / "no-tracker3").string();
    // Records the arguments of each call and changes nothing, so baloofilerc keeps its rules
    // through the whole test.
    tools.balooctl = script(h.dir / "balooctl", "echo \"$*\" >> '" + log.string() + "'");
    writeFile(h.config / "baloofilerc",
              "[Basic Settings]\nIndexing-Enabled=true\n\n[General]\n"
              "exclude folders[$e]=" +
                  home +
                  "/gone-excluded/\n"
                  "folders[$e]=$HOME/," +
                  home + "/Music/," + home + "/gone/," + home + "/a\\,b," + home + "/nope/deeper/\n");
    auto search = h.search(tools);
    ASSERT_EQ(search->engine(), DesktopSearch::Engine::baloo);
    // The excluded folder is not listed, $HOME stays unexpanded, and the escaped comma in a\,b
    // belongs to the name instead of splitting the list.
    EXPECT_EQ(search->folderRules(),
              (std::vector<DesktopSearch::RuleList>{
                  {"includeFolders",
                   {"$HOME/", home + "/Music/", home + "/gone/", home + "/a,b", home + "/nope/deeper/"}}}));
    EXPECT_EQ(h.prune(search), OptimizerTaskOutcome::completed);
    // One call for each gone folder, with the path spelled as in the rule, trailing slash
    // included. The rule home/nope/deeper/ is left alone because nope is missing as well.
    EXPECT_EQ(readText(log),
              "config rm includeFolders " + home + "/gone/\nconfig rm includeFolders " + home + "/a,b\n");
    EXPECT_TRUE(search->status());
    EXPECT_EQ(search->query("anything"), std::nullopt);

    // A failing balooctl counts.
    script(h.dir / "balooctl", "exit 1");
    // The earlier calls only wrote to the log, so the same two rules are still there to remove and
    // the failing tool is really asked.
    EXPECT_EQ(h.prune(search), OptimizerTaskOutcome::skipped);
}

TEST(LinuxDesktopSearch, NoIndexerWithoutItsToolsOrSchema) {
    SearchHome h;
    LinuxDesktopSearch::Tools tools;
    // A working tracker3 is not enough: without an answer from gsettings there are no rules to
    // read, and Tracker is not chosen.
    tools.tracker3 = script(h.dir / "tracker3", "exit 0");
    tools.gsettings = script(h.dir / "gsettings", "exit 1");  // schema not installed
    tools.balooctl = (h.dir / "no-balooctl").string();
    auto search = h.search(tools);
    EXPECT_EQ(search->engine(), DesktopSearch::Engine::none);
    EXPECT_EQ(search->folderRules(), std::nullopt);
    EXPECT_FALSE(search->status());
    // Having no indexer is told apart from a failed removal, which gives skipped.
    EXPECT_EQ(h.prune(search), OptimizerTaskOutcome::unavailable);
}
