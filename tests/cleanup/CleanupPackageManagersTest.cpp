/*
 * Checks how the caches of npm, pnpm, pip, mise, Nix and Homebrew are found, measured and cleaned.
 * Most tests fill a temporary home folder and let the package managers work on it, with either the
 * real tools from /usr/bin or small shell scripts that log how they were called. Programs are
 * really started, while a simulated process table says which tools count as running. A cache
 * folder is worked out from variables and configuration files where these can be followed, and
 * asked of the tool otherwise; estimates and freed bytes are then compared with sizes counted
 * here. The last test also takes Homebrew through a whole clean run of the service.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <map>

#include "CatalogHome.h"
#include "CleanupHarness.h"
#include "cleanup/CleanupPackageManagers.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/sim/SimProcessTable.h"
#include "testkit/TempDir.h"

using namespace velmo::cleanup;
using namespace velmo::cleanup::testing;
using ToolCache = CleanupExternalAction::ToolCache;
using Kind = CleanupExternalAction::Kind;
namespace fs = std::filesystem;
namespace testkit = velmo::testkit;

namespace {

// A /bin/sh script, executable.
fs::path script(const fs::path& path, const std::string& body) {
    // The first line lets the file be started like a program. The execute permission set next is
    // needed too: the search for executables passes over a file without it.
    testkit::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
}

// The allocated bytes of the regular files below the folder, counted here independently.
std::int64_t blocksBelow(const fs::path& folder) {
    std::int64_t total = 0;
    // The iterator throws if the folder does not exist, so a mistyped path fails the test instead
    // of counting as 0 bytes.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        // st_blocks counts units of 512 bytes whatever the file system's block size, so this is
        // space on disk and not length: 9000 bytes in blocks of 4096 typically take 12288. lstat
        // looks at a symbolic link itself, and the check for a regular file then leaves it out.
        if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_blocks * 512;
    }
    return total;
}

// Package managers for one home folder, with a real launcher but a simulated process table, so a
// test can make a tool look busy without running it.
struct Tools {
    explicit Tools(const fs::path& home, CleanupToolSettings settings)
        : table(std::make_shared<velmo::platform::sim::SimProcessTable>()),
          managers(CleanupPlaces::below(home),
                   std::make_shared<CleanupProcessRunner>(
                       std::make_shared<velmo::platform::linux_impl::PosixProcessLauncher>()),
                   table, std::move(settings)) {}
    // This member must stay above managers: members are initialized in the order they are
    // declared, and managers is built from this pointer. Sharing it lets a test change the running
    // programs later.
    std::shared_ptr<velmo::platform::sim::SimProcessTable> table;
    CleanupPackageManagers managers;
};

// The real launcher, counting the programs it starts.
struct CountingLauncher : velmo::platform::ProcessLauncher {
    velmo::platform::ProcessResult run(const velmo::platform::ProcessRequest& request) override {
        // Counted before the start, so that a program that fails to start counts as an attempt
        // too.
        ++runs;
        return real.run(request);
    }
    velmo::platform::linux_impl::PosixProcessLauncher real;
    // Atomic because tools may be asked from several threads at once.
    std::atomic<int> runs = 0;
};

// Keeps just the kinds, in order. Tests assert on this list before they index into the actions, so
// a missing action does not become a read past the end.
std::vector<Kind> kinds(const std::vector<CleanupExternalAction>& actions) {
    std::vector<Kind> out;
    for (const auto& action : actions) out.push_back(action.kind);
    return out;
}

}  // namespace

TEST(CleanupPackageManagers, ParseFreedBytesReadsTheLastSizeThatFollowsFree) {
    // Units are decimal, so 1.5 GB is 1,500,000,000 bytes, and a number without a unit gives 0.
    // The text with the line separator is written as two literals because the "f" of "freed" is a
    // hex digit and would otherwise become part of the \xa8 escape.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"freed 1.5 GB", 1500000000},
        {"freed 512 B", 512},
        {"freed 2 kb", 2000},
        {"freed 300 bytes", 300},
        {"freed 300", 0},
        {"", 0},
        {"==> This operation would free approximately 12.5MB of disk space.", 12500000},
        {"FREED 3 TB\r\n", 3000000000000},
        {"freed 1GB and then 2MB", 1000000000},
        {"freed 10MB\nremoved 20MB\nfreed nothing more", 10000000},
        {"freed 4 KB\nfreed 7 MB", 7000000},
        {"freed 5 KB\xe2\x80\xa8"
         "freed 6",
         5000},                                     // a line separator splits lines too
        {"free space 5 KiB, freed 2 MB", 2000000},  // "5 KiB" is no size
        {"freed 99999999999999999999 TB", 0},       // too large to hold
    };
    // Sizes are not added up: "freed 4 KB" followed by "freed 7 MB" gives 7,000,000. A later line
    // without a size does not erase an earlier one, which is why "freed nothing more" leaves the
    // 10 MB standing.
    for (const auto& [output, bytes] : cases)
        EXPECT_EQ(CleanupPackageManagers::parseFreedBytes(output), bytes) << output;
}

TEST(CleanupPackageManagers, ToolsGetThePrivacyPreservingEnvironmentWhateverTheProgramHad) {
    // Two of the variables passed in contradict the privacy settings. They are expected to be
    // overwritten, "0" by "1" and "true" by "false", while PATH goes through untouched.
    const auto environment = CleanupProcessEnvironment::privacyPreserving(
        {{"PATH", "/usr/bin"}, {"HOMEBREW_NO_ANALYTICS", "0"}, {"NPM_CONFIG_FUND", "true"}});
    // The whole map is compared, so a variable added to the privacy settings has to be added here
    // as well.
    EXPECT_EQ(environment, (CleanupProcessEnvironment::Environment{
                               {"PATH", "/usr/bin"},
                               {"DO_NOT_TRACK", "1"},
                               {"HOMEBREW_NO_ANALYTICS", "1"},
                               {"HOMEBREW_NO_AUTO_UPDATE", "1"},
                               {"HOMEBREW_NO_AUTOREMOVE", "1"},
                               {"HOMEBREW_NO_ENV_HINTS", "1"},
                               {"HOMEBREW_NO_GITHUB_API", "1"},
                               {"NPM_CONFIG_AUDIT", "false"},
                               {"NPM_CONFIG_FUND", "false"},
                               {"NPM_CONFIG_UPDATE_NOTIFIER", "false"},
                               {"NO_UPDATE_NOTIFIER", "1"},
                               {"PNPM_DISABLE_SELF_UPDATE_CHECK", "true"},
                               {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
                               {"PIP_NO_INPUT", "1"},
                           }));
    CleanupToolSettings settings;
    settings.environment = CleanupProcessEnvironment::Environment{{"HOME", "/h"}};
    const Tools tools("/h", settings);
    const auto brew = tools.managers.homebrewEnvironment();
    EXPECT_EQ(brew.at("NONINTERACTIVE"), "1");
    EXPECT_EQ(brew.at("HOME"), "/h");
    // The 15 are HOME, the 13 privacy variables listed above and NONINTERACTIVE. Nothing from the
    // environment of the test program itself may be mixed in once the settings name one.
    EXPECT_EQ(brew.size(), 15u);
}

TEST(CleanupPackageManagers, LooksForExecutablesInTheFoldersInOrder) {
    testkit::TempDir dir;
    testkit::writeFile(dir / "a/pnpm");  // not executable
    script(dir / "b/python3", "exit 0");
    script(dir / "c/python3", "exit 0");
    script(dir / "c/pnpm", "exit 0");
    script(dir / "c/brew", "exit 0");
    CleanupToolSettings settings;
    settings.searchFolders = {dir / "a", dir / "b", dir / "c"};
    // Homebrew has a list of full paths of its own, apart from the search folders. The first entry
    // does not exist, so the second is taken.
    settings.brewExecutables = {dir / "a/brew", dir / "c/brew"};
    const Tools tools(dir.path(), settings);
    // pip is run through python3, so that is the name looked for. Both b and c have one, and the
    // earlier folder wins.
    EXPECT_EQ(tools.managers.toolExecutable(ToolCache::pip), (dir / "b/python3").string());
    EXPECT_EQ(tools.managers.toolExecutable(ToolCache::pnpm), (dir / "c/pnpm").string());
    EXPECT_EQ(tools.managers.toolExecutable(ToolCache::mise), std::nullopt);
    EXPECT_EQ(tools.managers.brewExecutable(), (dir / "c/brew").string());
}

TEST(CleanupPackageManagers, RealNpmAndPipMeasureAndCleanTheirCachesInATemporaryHome) {
    // Without the real tools there is nothing to compare with, so the test is skipped rather than
    // failed.
    if (!fs::exists("/usr/bin/npm") || !fs::exists("/usr/bin/python3"))
        GTEST_SKIP() << "npm and python3 are installed by scripts/setup";
    testkit::TempDir dir;
    const fs::path home = dir / "home";
    testkit::writeFile(home / ".npm/_cacache/content-v2/sha512/x", std::string(100000, 'n'));
    testkit::writeFile(home / ".npm/_npx/abc/y", std::string(5000, 'x'));
    testkit::writeFile(home / ".cache/pip/http/a/z", std::string(7000, 'p'));
    CleanupToolSettings settings;
    settings.searchFolders = {"/usr/bin"};
    settings.brewExecutables = {};
    settings.environment =
        CleanupProcessEnvironment::Environment{{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    // The real pip takes seconds to start; a machine busy with the other tests must not make it miss.
    settings.folderQueryTimeout = 120;
    Tools tools(home, settings);

    // npm has two folders to measure, the content cache and the npx folder, while pip has a single
    // one.
    EXPECT_EQ(tools.managers.toolCacheRoots(ToolCache::npm),
              (std::vector<fs::path>{home / ".npm/_cacache", home / ".npm/_npx"}));
    EXPECT_EQ(tools.managers.toolCacheRoots(ToolCache::pip), std::vector<fs::path>{home / ".cache/pip"});
    const std::int64_t npmBytes = blocksBelow(home / ".npm/_cacache");
    const std::int64_t npxBytes = blocksBelow(home / ".npm/_npx");
    const std::int64_t pipBytes = blocksBelow(home / ".cache/pip");
    // If the files took no blocks, the comparisons of freed bytes below would hold even for a
    // cleanup that did nothing.
    ASSERT_GT(npmBytes, 0);
    ASSERT_GT(pipBytes, 0);

    // Busy tools are neither estimated nor run.
    tools.table->setRunning({"node", "python3"});
    // npm counts as busy while node runs, and pip while python3 runs. Cleaning a cache in use
    // could break the running tool, so no action is offered, and a direct call returns no value
    // and leaves the files alone.
    EXPECT_TRUE(tools.managers.externalCleanupActions().empty());
    EXPECT_EQ(tools.managers.runToolCacheCleanup(ToolCache::npm), std::nullopt);
    EXPECT_EQ(tools.managers.runToolCacheCleanup(ToolCache::pip), std::nullopt);
    EXPECT_TRUE(fs::exists(home / ".npm/_cacache/content-v2/sha512/x"));
    tools.table->setRunning({});

    const auto actions = tools.managers.externalCleanupActions();
    ASSERT_EQ(kinds(actions),
              (std::vector<Kind>{Kind::toolCache(ToolCache::npm), Kind::toolCache(ToolCache::pip)}));
    // The estimate covers both npm folders although npm's own command empties just the first, so
    // the bytes freed below are fewer than the estimate by the size of the npx folder.
    EXPECT_EQ(actions[0].estimatedBytes, npmBytes + npxBytes);
    EXPECT_EQ(actions[1].estimatedBytes, pipBytes);
    EXPECT_EQ(actions[1].category, CleanupCategory::packageManagerCaches);

    // npm empties its content cache and leaves the npx folder; pip purges its files.
    EXPECT_EQ(tools.managers.runToolCacheCleanup(ToolCache::npm), npmBytes);
    EXPECT_FALSE(fs::exists(home / ".npm/_cacache/content-v2/sha512/x"));
    EXPECT_TRUE(fs::exists(home / ".npm/_npx/abc/y"));
    // The amount expected is the space on disk counted before the purge, not the 7000 bytes
    // written into the file.
    EXPECT_EQ(tools.managers.runToolCacheCleanup(ToolCache::pip), pipBytes);
    EXPECT_FALSE(fs::exists(home / ".cache/pip/http/a/z"));
}

TEST(CleanupPackageManagers, FixtureToolsAnswerFoldersFallBackAndFail) {
    testkit::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path bin = dir / "bin";
    const fs::path log = dir / "calls.log";
    // Each call appends one line made of the script's name, working folder, arguments and
    // PIP_NO_INPUT, parted by "|". The checks at the end of the test search for such lines. The
    // newline at the end lets the rest of a script follow directly.
    const std::string record =
        "echo \"$(basename \"$0\")|$PWD|$*|$PIP_NO_INPUT\" >> '" + log.string() + "'\n";
    // pnpm answers the store folder its variable names; mise fails at everything; Nix succeeds.
    script(bin / "pnpm", record +
                             "case \"$1 $2\" in\n\"store path\") echo \"  $STORE\n\";;\n"
                             "\"store prune\") rm -f \"$STORE\"/*;;\nesac");
    script(bin / "mise", record + "exit 1");
    script(bin / "nix-collect-garbage", record + "echo '0 store paths deleted, 0.00 MiB freed'");
    // For "-I -m pip cache dir" the fifth argument is "dir", and for a purge it is "purge"; the
    // script chooses its answer by that.
    script(bin / "python3", record +
                                "case \"$5\" in\ndir) echo \"$HOME/pip-cache\";;\n"
                                "purge) rm -f \"$HOME\"/pip-cache/*;;\nesac");
    testkit::writeFile(home / "store/s", std::string(9000, 's'));
    testkit::writeFile(dir / "outside-store/s", std::string(9000, 's'));
    testkit::writeFile(home / ".cache/mise/m", std::string(3000, 'm'));
    testkit::writeFile(home / "pip-cache/p", std::string(4000, 'p'));
    // A store folder written in a form this reader leaves to pnpm: pnpm is asked.
    testkit::writeFile(home / ".npmrc", "store-dir = \"~/quoted\"\n");
    // Has to be counted before the loop, because the first case prunes this store and leaves it
    // empty for the cases after it.
    const std::int64_t storeBytes = blocksBelow(home / "store");

    struct Case {
        const char* name;
        std::string store;
        std::int64_t estimate;
        std::optional<std::int64_t> freed;
    };
    // For the store outside the home folder both numbers are 0: its files are not measured
    // beforehand, so nothing can be claimed as freed, although the prune itself succeeds.
    const Case cases[] = {
        {"a store below the home folder", (home / "store").string(), storeBytes, storeBytes},
        {"a store elsewhere is not measured", (dir / "outside-store").string(), 0, 0},
        {"an answer that is no absolute path: the fallback, which is missing", "relative/store", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupToolSettings settings;
        settings.searchFolders = {bin};
        settings.brewExecutables = {};
        // The script reads STORE from this environment, which is how each case decides what pnpm
        // answers.
        settings.environment = CleanupProcessEnvironment::Environment{
            {"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}, {"STORE", c.store}};
        const Tools tools(home, settings);
        // The script puts two spaces before the folder and an empty line after it, so the first
        // case also shows that the answer is trimmed before it is used.
        const auto pnpm = tools.managers.toolCacheAction(ToolCache::pnpm);
        // An action is offered even when its estimate is 0, because pnpm may still find something
        // to prune in a store that was not measured.
        ASSERT_TRUE(pnpm);
        EXPECT_EQ(pnpm->estimatedBytes, c.estimate);
        EXPECT_EQ(tools.managers.runToolCacheCleanup(ToolCache::pnpm), c.freed);
    }
    CleanupToolSettings settings;
    settings.searchFolders = {bin};
    settings.brewExecutables = {};
    settings.environment =
        CleanupProcessEnvironment::Environment{{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    const Tools tools(home, settings);
    // Drops the calls logged by the loop above, so that the checks at the end see those of this
    // part alone. The log must go before the first call below.
    fs::remove(log);
    const auto actions = tools.managers.externalCleanupActions();
    // npm is missing from the list because the folder has no script of that name. The others keep
    // the fixed order of the tools.
    ASSERT_EQ(kinds(actions),
              (std::vector<Kind>{Kind::toolCache(ToolCache::pnpm), Kind::toolCache(ToolCache::pip),
                                 Kind::toolCache(ToolCache::mise), Kind::toolCache(ToolCache::nix)}));
    EXPECT_EQ(actions[2].estimatedBytes, blocksBelow(home / ".cache/mise"));  // read, not asked
    EXPECT_EQ(actions[3].estimatedBytes, 0);
    CleanupSkip skipped;
    // A tool that exits with an error gives no value, and the optional second argument receives
    // the reason and the name of what was skipped.
    EXPECT_EQ(tools.managers.runToolCacheCleanup(ToolCache::mise, &skipped), std::nullopt);
    EXPECT_EQ(skipped, (CleanupSkip{"failed", "mise cache", {}}));
    // Zero is not the same as no value: Nix ran and freed nothing, whereas mise above failed.
    EXPECT_EQ(tools.managers.runToolCacheCleanup(ToolCache::nix), 0);
    // The script's answer, "$HOME/pip-cache", decides which folder counts here; it is not pip's
    // standard place.
    const std::int64_t pipBytes = blocksBelow(home / "pip-cache");
    ASSERT_GT(pipBytes, 0);
    EXPECT_EQ(tools.managers.runToolCacheCleanup(ToolCache::pip), pipBytes);

    // Every tool ran from "/", Python isolated, with the privacy variables; a script in place of
    // python3 is asked, as it may start any interpreter, and mise, whose folder is read, is not.
    const std::string calls = testkit::readText(log);
    // Searching for whole lines checks the working folder, the arguments and PIP_NO_INPUT at once.
    // The log is printed on failure, as a missing line says little without the others.
    EXPECT_NE(calls.find("python3|/|-I -m pip cache dir|1\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("python3|/|-I -m pip cache purge|1\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("nix-collect-garbage|/|--delete-older-than 30d|1\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("mise|/|cache path"), std::string::npos) << calls;
    EXPECT_NE(calls.find("mise|/|cache clear|1\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("pnpm|/|store path|1\n"), std::string::npos) << calls;
}

TEST(CleanupPackageManagers, RealPipAndNpmFoldersAreReadAsTheToolsAnswerAndAskedOnlyWhereNotFollowed) {
    if (!fs::exists("/usr/bin/npm") || !fs::exists("/usr/bin/python3"))
        GTEST_SKIP() << "npm and python3 are installed by scripts/setup";
    struct Case {
        const char* name;
        ToolCache tool;
        CleanupProcessEnvironment::Environment variables;  // "~" in a value stands for the home folder
        std::map<std::string, std::string> files;          // below the home folder
        std::string folder;                                // below the home folder
        bool asked;                                        // the tool had to be started
    };
    // The rows cover which source wins. With both sections in pip.conf, the folder from [cache] is
    // taken over the one from [global], and an empty cache-dir in the later file cancels the one
    // in .pip/pip.conf, which leaves .cache/pip.
    const Case cases[] = {
        {"pip's standard place", ToolCache::pip, {}, {}, ".cache/pip", false},
        {"PIP_CACHE_DIR", ToolCache::pip, {{"PIP_CACHE_DIR", "~/by-variable"}}, {}, "by-variable", false},
        {"XDG_CACHE_HOME", ToolCache::pip, {{"XDG_CACHE_HOME", "~/xdg"}}, {}, "xdg/pip", false},
        {"the user's pip.conf, [cache] over [global]",
         ToolCache::pip,
         {},
         {{".config/pip/pip.conf", "# mine\n[global]\ncache-dir = ~/global\n[cache]\ncache_dir: ~/cache\n"}},
         "cache",
         false},
        {"PIP_CONFIG_FILE, which leaves the user's file out",
         ToolCache::pip,
         {{"PIP_CONFIG_FILE", "~/custom.conf"}},
         {{"custom.conf", "[global]\ncache-dir=~/custom\n"},
          {".config/pip/pip.conf", "[global]\ncache-dir=~/no\n"}},
         "custom",
         false},
        {"an empty setting of a later file gives the standard place back",
         ToolCache::pip,
         {},
         {{".pip/pip.conf", "[global]\ncache-dir = ~/legacy\n"},
          {".config/pip/pip.conf", "[global]\ncache-dir =\n"}},
         ".cache/pip",
         false},
        {"DEFAULT section: pip is asked",
         ToolCache::pip,
         {},
         {{".config/pip/pip.conf", "[DEFAULT]\ncache-dir = ~/default\n[global]\ntimeout = 5\n"}},
         "default",
         true},
        {"npm's standard place", ToolCache::npm, {}, {}, ".npm", false},
        {"npm_config_cache",
         ToolCache::npm,
         {{"npm_config_cache", "~/by-variable"}},
         {},
         "by-variable",
         false},
        {"the user's npmrc",
         ToolCache::npm,
         {},
         {{".npmrc", "fund=false\ncache = ~/npmrc-cache ; mine\n"}},
         "npmrc-cache",
         false},
        {"a quoted setting: npm is asked",
         ToolCache::npm,
         {},
         {{".npmrc", "cache=\"~/quoted\"\n"}},
         "quoted",
         true},
    };
    // The cases run side by side: each starts the real tools, whose start-up takes its time.
    std::vector<std::future<void>> runs;
    for (const auto& c : cases) {
        // The task refers to its row without copying it. That is sound because cases is declared
        // before runs and so outlives the futures, whose destructors wait for tasks started this
        // way.
        runs.push_back(std::async(std::launch::async, [&c] {
            // Traces belong to the thread that sets them, so this has to stand inside the task;
            // set in the loop, it would not show up in failures reported from here.
            SCOPED_TRACE(c.name);
            // Each task has a home folder of its own, so configuration files of rows running at
            // the same time cannot meet.
            testkit::TempDir dir;
            const fs::path home = dir / "home";
            auto expand = [&](std::string text) {
                return text.starts_with("~") ? home.string() + text.substr(1) : text;
            };
            CleanupProcessEnvironment::Environment environment{{"HOME", home.string()},
                                                               {"PATH", "/usr/bin:/bin"}};
            // No shell expands these values, so a leading "~" is replaced here: "~/xdg" becomes
            // the home folder plus "/xdg". In the files written next it is left as it is, since
            // understanding it there is part of what is tested.
            for (const auto& [name, value] : c.variables) environment[name] = expand(value);
            for (const auto& [path, text] : c.files) testkit::writeFile(home / path, text);
            const fs::path folder = home / c.folder;
            // npm's setting names the folder above its two caches, while pip's names the cache
            // itself.
            const std::vector<fs::path> expected =
                c.tool == ToolCache::npm ? std::vector<fs::path>{folder / "_cacache", folder / "_npx"}
                                         : std::vector<fs::path>{folder};
            for (const auto& made : expected) fs::create_directories(made);
            CleanupToolSettings settings;
            settings.searchFolders = {"/usr/bin"};
            settings.brewExecutables = {};
            settings.environment = environment;
            settings.folderQueryTimeout = 120;  // a machine busy with the other tests must not make it miss
            auto launcher = std::make_shared<CountingLauncher>();
            // Built by hand rather than with Tools, which makes a launcher of its own that could
            // not be counted.
            const CleanupPackageManagers managers(
                CleanupPlaces::below(home), std::make_shared<CleanupProcessRunner>(launcher),
                std::make_shared<velmo::platform::sim::SimProcessTable>(), settings);
            EXPECT_EQ(managers.toolCacheRoots(c.tool), expected);
            // Has to be checked before the tool is asked directly below, as that call goes through
            // the same launcher and would raise the count.
            EXPECT_EQ(launcher->runs.load(), c.asked ? 1 : 0);
            // The tool itself answers the same folder.
            const auto answer = managers.resolvedToolPath(
                c.tool, c.tool == ToolCache::npm
                            ? std::vector<std::string>{"config", "get", "cache"}
                            : std::vector<std::string>{"-I", "-m", "pip", "cache", "dir"});
            // Compared with the folder itself and not with the list above, because npm answers
            // with the parent of _cacache and _npx.
            EXPECT_EQ(answer, folder);
        }));
    }
    // get waits for the task and throws again what it threw, so an exception in a task fails the
    // test instead of being lost.
    for (auto& run : runs) run.get();
}

TEST(CleanupPackageManagers, ToolsThatMustBeAskedAreAskedSideBySide) {
    testkit::TempDir dir;
    const fs::path home = dir / "home";
    const std::string pnpmAsked = (dir / "pnpm-asked").string();
    const std::string pipAsked = (dir / "pip-asked").string();
    // Opening a named pipe waits until the other end is opened too, and this is what makes the two
    // scripts wait for each other. Without the pipes the shell would write to ordinary files and
    // the test would prove nothing, hence the assertion.
    ASSERT_EQ(::mkfifo(pnpmAsked.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(pipAsked.c_str(), 0600), 0);
    // Each answers only once the other is being asked too: asked one after the other, the first
    // would wait until its time ran out, and its folder would not be measured.
    script(dir / "bin/pnpm", "[ \"$1 $2\" = 'store path' ] || exit 1\necho > '" + pnpmAsked +
                                 "'\nread x < '" + pipAsked + "'\necho \"$HOME/store\"");
    // This script reads first and writes second, the reverse of pnpm's. If both wrote first, each
    // would wait for a reader that is itself still waiting to write, and neither would ever
    // answer.
    script(dir / "bin/python3", "[ \"$5\" = dir ] || exit 1\nread x < '" + pnpmAsked + "'\necho > '" +
                                    pipAsked + "'\necho \"$HOME/pip\"");
    // The quoted value forces a question to pnpm. If the folder could be worked out without it,
    // pnpm would not be started and python3 would wait at its pipe until the time ran out.
    testkit::writeFile(home / ".npmrc", "store-dir = \"~/quoted\"\n");  // pnpm's to read
    testkit::writeFile(home / "store/s", std::string(9000, 's'));
    testkit::writeFile(home / "pip/p", std::string(5000, 'p'));
    CleanupToolSettings settings;
    settings.searchFolders = {dir / "bin"};
    settings.brewExecutables = {};
    settings.environment =
        CleanupProcessEnvironment::Environment{{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    settings.folderQueryTimeout = 60;  // only a hang reaches it
    const Tools tools(home, settings);
    const auto actions = tools.managers.estimate({}).actions;
    ASSERT_EQ(kinds(actions),
              (std::vector<Kind>{Kind::toolCache(ToolCache::pnpm), Kind::toolCache(ToolCache::pip)}));
    // The right size shows that pnpm's answer arrived; a question that timed out would have left
    // the store unmeasured.
    EXPECT_EQ(actions[0].estimatedBytes, blocksBelow(home / "store"));
    EXPECT_EQ(actions[1].estimatedBytes, blocksBelow(home / "pip"));
    EXPECT_GT(actions[1].estimatedBytes, 0);
}

TEST(CleanupPackageManagers, FoldersWrittenInTheirConfigurationAreReadWithoutStartingTheTools) {
    testkit::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path bin = dir / "bin";
    const fs::path log = dir / "calls.log";
    // pnpm keeps its standard store in its home only on the disk of its working folder "/";
    // elsewhere only pnpm knows where it puts one.
    struct stat root {};
    struct stat temporary {};
    // Equal device numbers mean the same file system. If either call to stat fails, this is false,
    // and the row for pnpm's standard place then expects the folder that the script answers.
    const bool onDiskOfRoot = ::stat("/", &root) == 0 && ::stat(dir.path().c_str(), &temporary) == 0 &&
                              root.st_dev == temporary.st_dev;
    // Each would answer a folder of its own, which must not be taken.
    script(bin / "pnpm", "echo \"$*\" >> '" + log.string() + "'\necho \"$HOME/asked\"");
    script(bin / "mise", "echo \"$*\" >> '" + log.string() + "'\necho \"$HOME/asked\"");
    struct Case {
        const char* name;
        CleanupProcessEnvironment::Environment variables;
        std::map<std::string, std::string> files;  // below the home folder
        ToolCache tool;
        std::string folder;  // below the home folder
    };
    // In the npmrc row, ${HOME}/${WHERE} becomes the home folder plus "/from-npmrc", and the
    // store-dir below [section] does not count. In the rc row, the text from " #" on is a comment
    // and not part of the folder.
    const Case cases[] = {
        {"pnpm's store by variable",
         {{"npm_config_store_dir", "~/by-variable"}},
         {},
         ToolCache::pnpm,
         "by-variable"},
        {"pnpm's store in its rc",
         {},
         {{".config/pnpm/rc", "store-dir=~/in-rc # comment\n"}},
         ToolCache::pnpm,
         "in-rc"},
        {"pnpm's store in npmrc, with a variable",
         {{"WHERE", "from-npmrc"}},
         {{".npmrc", "; registry settings\nstore-dir = ${HOME}/${WHERE}\n[section]\nstore-dir=/no\n"}},
         ToolCache::pnpm,
         "from-npmrc"},
        {"pnpm's home", {{"PNPM_HOME", "HOME/pnpm-home"}}, {}, ToolCache::pnpm, "pnpm-home/store"},
        {"pnpm's standard place",
         {{"XDG_DATA_HOME", "DATA"}},
         {},
         ToolCache::pnpm,
         onDiskOfRoot ? "data/pnpm/store" : "asked"},
        {"mise's cache by variable",
         {{"MISE_CACHE_DIR", "HOME/mise-here"}},
         {},
         ToolCache::mise,
         "mise-here"},
        {"mise's standard place",
         {{"XDG_CACHE_HOME", "HOME/xdg-cache"}},
         {},
         ToolCache::mise,
         "xdg-cache/mise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty home folder, or a configuration file of an earlier row
        // could decide a later one. The scripts and the log lie outside it and stay.
        fs::remove_all(home);
        CleanupProcessEnvironment::Environment environment{{"HOME", home.string()},
                                                           {"PATH", "/usr/bin:/bin"}};
        // The pairs are copied because the values are changed here, while the table is constant.
        // "HOME/mise-here" loses its first four characters and becomes the home folder plus
        // "/mise-here".
        for (auto [name, value] : c.variables) {
            // "HOME" and "DATA" in a value stand for the home folder and a data folder in it.
            if (value.starts_with("HOME")) value = home.string() + value.substr(4);
            if (value == "DATA") value = (home / "data").string();
            environment[name] = value;
        }
        for (const auto& [path, text] : c.files) testkit::writeFile(home / path, text);
        fs::create_directories(home / c.folder);
        // The folder the scripts would answer exists as well, so a wrong choice shows up as a
        // wrong path and cannot be hidden by the folder being absent.
        fs::create_directories(home / "asked");
        CleanupToolSettings settings;
        settings.searchFolders = {bin};
        settings.brewExecutables = {};
        settings.environment = environment;
        const Tools tools(home, settings);
        EXPECT_EQ(tools.managers.toolCacheRoots(c.tool), std::vector<fs::path>{home / c.folder});
    }
    // The log is checked once for the whole table. On a single disk no script may have run, so
    // there is no log; otherwise the row for the standard place has asked pnpm exactly once, and
    // mise still has not been started.
    EXPECT_EQ(fs::exists(log) ? testkit::readText(log) : "", onDiskOfRoot ? "" : "store path\n");
}

TEST(CleanupPackageManagers, HomebrewIsEstimatedFromItsDryRunAndCleanedByTheCleanRun) {
    testkit::TempDir dir;
    const fs::path log = dir / "calls.log";
    // The script prints OUT and exits with STATUS, so a case can choose both. The "%b" of printf
    // turns the two characters \n in OUT into a line break, which is why the strings below write
    // it with a double backslash.
    const fs::path brew =
        script(dir / "bin/brew", "echo \"$*|$PWD|$NONINTERACTIVE|$HOMEBREW_NO_ANALYTICS\" >> '" +
                                     log.string() + "'\nprintf '%b' \"$OUT\"\nexit \"$STATUS\"");
    // The first path does not exist, so each case also goes through the step to the next one. The
    // status is passed as text because environment values are strings.
    auto settingsFor = [&](const std::string& out, int status) {
        CleanupToolSettings settings;
        settings.searchFolders = {};
        settings.brewExecutables = {dir / "missing/brew", brew};
        settings.environment = CleanupProcessEnvironment::Environment{
            {"PATH", "/usr/bin:/bin"}, {"OUT", out}, {"STATUS", std::to_string(status)}};
        return settings;
    };
    struct Case {
        const char* out;
        int status;
        std::optional<std::int64_t> estimate;  // none: no Homebrew action
    };
    // In the first row the 1.5MB of a single file is not added to the total of 12.5MB. The second
    // names something to remove but no size, so the action stays with 0 bytes. The last is ignored
    // despite its 5MB, because brew exited with 1.
    const Case cases[] = {
        {"==> Would remove: /c/x (1.5MB)\\n==> This operation would free approximately 12.5MB of disk "
         "space.\\n",
         0, 12500000},
        {"Would remove: /c/x\\n", 0, 0},
        {"Already clean\\n", 0, std::nullopt},
        {"Would remove 5MB\\n", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const Tools tools(dir.path(), settingsFor(c.out, c.status));
        const auto actions = tools.managers.externalCleanupActions();
        if (!c.estimate) {
            EXPECT_TRUE(actions.empty());
            continue;
        }
        ASSERT_EQ(kinds(actions), std::vector<Kind>{Kind::homebrewCleanup()});
        EXPECT_EQ(actions[0].estimatedBytes, *c.estimate);
    }
    std::string dryRuns;
    // One dry run for each of the four rows above, so the 4 has to change with the table. The
    // fields are the arguments, the working folder, NONINTERACTIVE and HOMEBREW_NO_ANALYTICS.
    for (int i = 0; i < 4; ++i) dryRuns += "cleanup --prune=30 --dry-run|/|1|1\n";
    EXPECT_EQ(testkit::readText(log), dryRuns);

    // Busy while brew or ruby runs: not even started.
    fs::remove(log);
    // With this output an idle Homebrew would be offered for cleaning, so the empty list below can
    // only come from the busy check.
    Tools busy(dir.path(), settingsFor("Would remove 5MB", 0));
    busy.table->setRunning({"ruby"});
    EXPECT_TRUE(busy.managers.externalCleanupActions().empty());
    EXPECT_EQ(busy.managers.runHomebrewCleanup(), std::nullopt);
    // The log was removed just before, so its absence shows that neither the estimate nor the
    // cleanup started brew.
    EXPECT_FALSE(fs::exists(log));

    // The clean run adds what brew reports freed; an action whose tool is missing is passed over.
    CatalogHome home;
    // Starts from options without tools and then puts in the script as the one tool, so that no
    // program installed on the machine can take part.
    auto options = CatalogHome::noTools();
    options.tools =
        settingsFor("Removing: /c/x\\n==> This operation has freed approximately 3.2GB of disk space.\\n", 0);
    auto service = home.service(options);
    CleanupPlan plan;
    CleanupExternalAction homebrew;
    homebrew.kind = Kind::homebrewCleanup();
    // Deliberately far from what brew reports, so that a result made from the estimate would be
    // noticed.
    homebrew.estimatedBytes = 5;
    // A copy that differs in its kind alone. No search folders are set, so npm cannot be found.
    CleanupExternalAction npm = homebrew;
    npm.kind = Kind::toolCache(ToolCache::npm);
    plan.externalActions = {homebrew, npm};
    const auto result = runClean(home, service, plan, {CleanupCategory::packageManagerCaches}).value;
    ASSERT_TRUE(result);
    // The 3.2GB from brew's output, in decimal units; the estimate of 5 appears nowhere in it.
    EXPECT_EQ(result->cleanedBytes, 3200000000);
    // The npm action counts as skipped and does not stop the run or undo what Homebrew freed.
    EXPECT_EQ(result->skippedCount, 1);
    // A single line without --dry-run: the clean run starts the real cleanup directly and does not
    // estimate again first.
    EXPECT_EQ(testkit::readText(log), "cleanup --prune=30|/|1|1\n");

    // This comes after the check of the log, because the failing brew writes a line to it as well.
    // Its exit status of 1 gives no value, which keeps a failure apart from a cleanup that freed
    // nothing.
    const Tools failing(dir.path(), settingsFor("Error: cannot clean\\n", 1));
    EXPECT_EQ(failing.managers.runHomebrewCleanup(), std::nullopt);
}
