// Clean Up end to end on a home that holds one old file in each place where a Linux program keeps
// its cache: the real clean-up service scans it, the view model pre-selects its categories, and the
// clean run removes what was pre-selected and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "cleanup/CleanupService.h"
#include "optimizer/OptimizerViewModel.h"
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/sim/SimByteCountFormatter.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimProcessTable.h"
#include "platform/sim/SimWorkspace.h"
#include "testkit/FakeOptimizerServices.h"
#include "testkit/TempDir.h"

using namespace velmo;
using cleanup::CleanupCategory;
using cleanup::CleanupExternalAction;
using optimizer::OptimizerPhase;
namespace fs = std::filesystem;
using C = CleanupCategory;
using Tool = CleanupExternalAction::ToolCache;

namespace {

// One row of the table and what is expected of it. The test writes the file, looks for it in the
// scan's plan and checks after the clean run whether it still exists.
struct Place {
    const char* file;  // below the home folder
    C category;
    // Whether the view model selects the category by itself. It also decides the end state: a file
    // with true must be gone after the clean run, one with false must still be there.
    bool preselected;
    // When set, the row is looked for among the plan's external actions instead of its files.
    std::optional<Tool> tool = std::nullopt;  // cleaned by the package manager itself
};

// clang-format off
const Place kPlaces[] = {
    {".cache/thumbnails/large/0a1b.png", C::applicationCaches, true},
    {".thumbnails/normal/2c3d.png", C::applicationCaches, true},
    {".cache/mozilla/firefox/q1w2.default-esr/cache2/entries/E1", C::browserCaches, true},
    {".mozilla/firefox/q1w2.default-esr/cache2/entries/E2", C::browserCaches, true},
    {".var/app/org.mozilla.firefox/cache/mozilla/firefox/r3.default/cache2/entries/E3", C::browserCaches, true},
    {".cache/google-chrome/Default/Cache/Cache_Data/f_000001", C::browserCaches, true},
    {".cache/google-chrome/Default/Code Cache/js/index", C::browserCaches, true},
    {".config/google-chrome/Default/GPUCache/data_0", C::browserCaches, true},
    {".config/google-chrome/Default/Service Worker/CacheStorage/ab/index", C::browserCaches, true},
    {".config/google-chrome/GrShaderCache/data_1", C::browserCaches, true},
    {".var/app/com.google.Chrome/cache/google-chrome/Default/Cache/Cache_Data/f_000002", C::browserCaches, true},
    {".cache/chromium/Default/Cache/Cache_Data/f_000003", C::browserCaches, true},
    {".config/chromium/Default/GPUCache/data_2", C::browserCaches, true},
    {".cache/BraveSoftware/Brave-Browser/Default/Cache/Cache_Data/f_000004", C::browserCaches, true},
    {".config/microsoft-edge/Default/GPUCache/data_3", C::browserCaches, true},
    {".cache/vivaldi/Default/Cache/Cache_Data/f_000005", C::browserCaches, true},
    {".config/opera/GPUCache/data_4", C::browserCaches, true},
    {".config/Code/Cache/Cache_Data/f_000006", C::applicationCaches, true},
    {".config/Code/CachedData/1a2b/chrome/js/x.code", C::applicationCaches, true},
    {".var/app/com.visualstudio.code/config/Code/CachedData/3c4d/y.code", C::applicationCaches, true},
    {".config/discord/Cache/Cache_Data/f_000007", C::applicationCaches, true},
    {".var/app/com.discordapp.Discord/config/discord/Code Cache/js/z", C::applicationCaches, true},
    {".config/Slack/Cache/Cache_Data/f_000008", C::applicationCaches, true},
    {".config/Signal/GPUCache/data_5", C::applicationCaches, true},  // found by its leaf's name
    {".cache/com.example.Gone/blob", C::applicationCaches, true},
    {".var/app/org.example.Gone/cache/blob", C::applicationCaches, true},
    {".cache/go-build/ab/abcdef-d", C::developerCaches, false},
    {".cache/yarn/v6/npm-left-pad-1.3.0/package.json", C::developerCaches, false},
    {".cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde-1.0.0.crate", C::developerCaches, false},
    {".gradle/caches/modules-2/files-2.1/x.jar", C::developerCaches, false},
    {".npm/_cacache/content-v2/sha512/ab/cd", C::packageManagerCaches, false, Tool::npm},
    {".cache/pip/http-v2/a/b/c", C::packageManagerCaches, false, Tool::pip},
    {".local/share/pnpm/store/v3/files/00/x", C::packageManagerCaches, false, Tool::pnpm},
    {".local/share/Trash/files/old.pdf", C::trash, false},
};
// clang-format on

fs::path script(const fs::path& path, const std::string& body) {
    // The body follows a shell line, so "exit 1" becomes a two-line program that just fails. The
    // mode change after it is needed because a newly written file is not executable.
    testkit::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
}

// Size on disk rather than length: st_blocks counts units of 512 bytes, so a 5000-byte file that
// occupies 16 blocks gives 16 * 512 = 8192. A failed stat gives -1, which no real estimate can
// equal.
std::int64_t allocated(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : -1;
}

}  // namespace

// Scans twice with the same service: first directly, to inspect the plan row by row, then through
// the view model, to see what its own selection removes. The direct scan deletes nothing, so the
// second one finds the same files.
TEST(CleanUpLinuxPlaces, AScanListsEveryPlaceAndTheCleanRunRemovesThePreselectedOnes) {
    testkit::TempDir dir;
    const fs::path home = dir / "home";
    // 24 * 40 = 960 hours, so the files count as 40 days old. The time is set after each write,
    // because writing would bring it back to the present.
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 40);
    for (const Place& place : kPlaces) {
        testkit::writeFile(home / place.file, std::string(5000, 'x'));
        testkit::setModified(home / place.file, old);
    }
    // Chrome's profiles are the folders that hold their preferences; the Trash describes its item.
    for (const char* profile :
         {".config/google-chrome/Default", ".config/chromium/Default", ".config/microsoft-edge/Default"})
        testkit::writeFile(home / profile / "Preferences", "{}");
    testkit::writeFile(home / ".local/share/Trash/info/old.pdf.trashinfo", "[Trash Info]\nPath=/x/old.pdf\n");
    testkit::setModified(home / ".local/share/Trash/info/old.pdf.trashinfo", old);
    // This program's own update cache is in use while it runs.
    const fs::path own = home / ".cache/com.quintel.Velmo/Updates/Velmo-2.0.pkg";
    testkit::writeFile(own, "package");
    // Made as old as the other files, so that its age cannot be the reason why the scan leaves it
    // out.
    testkit::setModified(own, old);

    // The package managers: their folder queries fail, so their standard Linux folders count.
    const fs::path bin = dir / "bin";
    // These stubs live in the one folder that the service is told to search, so package managers
    // installed on the machine are not asked.
    for (const char* tool : {"npm", "pnpm", "python3"}) script(bin / tool, "exit 1");

    auto loop = std::make_shared<platform::sim::SimMainLoop>();
    // HOME is the single entry, so the locations are derived from the temporary folder and the
    // home of whoever runs the test is not scanned or cleaned.
    const std::map<std::string, std::string> environment{{"HOME", home.string()}};
    cleanup::CleanupService::Options options;
    options.tools.searchFolders = {bin};
    // No Homebrew executable is offered, so the outcome does not depend on one being installed.
    options.tools.brewExecutables = {};
    options.tools.environment = cleanup::CleanupProcessEnvironment::Environment{{"PATH", "/usr/bin:/bin"}};
    const platform::Locations locations = platform::Locations::fromMap(environment);
    // The launcher is the real one, so the stub scripts really run, while the main loop, workspace
    // and process table are simulated.
    auto service = std::make_shared<cleanup::CleanupService>(
        locations, [] { return std::chrono::system_clock::now(); },
        std::make_shared<cleanup::OptimizerLog>(locations), std::make_shared<platform::sim::SimWorkspace>(),
        loop, std::make_shared<platform::linux_impl::PosixProcessLauncher>(),
        std::make_shared<platform::sim::SimProcessTable>(), options);
    auto vm = optimizer::OptimizerViewModel::make(
        service, std::make_shared<testkit::FakeSystemOptimizer>(loop),
        std::make_shared<platform::sim::SimByteCountFormatter>(), [] { return std::vector<std::string>{}; });

    std::optional<cleanup::CleanupPlan> plan;
    // The result comes through a callback that fills the optional, so the test has to turn the
    // main loop until the plan is there, for at most 60 seconds.
    service->scan(
        nullptr, [](double, const std::string&) {},
        [&](cleanup::CleanupPlan found) { plan = std::move(found); });
    ASSERT_TRUE(loop->runUntil([&] { return plan.has_value(); }, std::chrono::seconds(60)));
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.file);
        const fs::path file = home / place.file;
        if (place.tool) {
            // A package manager's cache appears as one action of that tool, not as separate files.
            const auto action = std::find_if(
                plan->externalActions.begin(), plan->externalActions.end(),
                [&](const auto& a) { return a.kind == CleanupExternalAction::Kind::toolCache(*place.tool); });
            ASSERT_NE(action, plan->externalActions.end());
            EXPECT_EQ(action->category, place.category);
            // Each of these caches holds a single file, so the estimate for the whole cache must
            // equal that file's size on disk.
            EXPECT_EQ(action->estimatedBytes, allocated(file));
            continue;
        }
        std::optional<velmo::cleanup::CleanupFile> found;
        // Iterating yields light entries that know their path; value() gives the full record,
        // which is kept for the checks after the loop.
        for (const auto f : plan->files)
            if (fs::path(f.url()) == file) found = f.value();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->category, place.category);
    }
    // The program's own update package must not be in the plan at all, whatever its category.
    for (const auto file : plan->files) EXPECT_NE(fs::path(file.url()), own);

    // The same through the view model, as the user sees it: its pre-selection, then the clean run.
    vm->startCleanupScan();
    ASSERT_TRUE(loop->runUntil([&] { return vm->phase.get() == OptimizerPhase::readyToClean; },
                               std::chrono::seconds(60)));
    vm->confirmCleanup();
    ASSERT_TRUE(loop->runUntil([&] { return vm->phase.get() == OptimizerPhase::completed; },
                               std::chrono::seconds(60)));
    // Compares existence with the opposite of the pre-selection: the thumbnail (true) must be
    // gone, the Go build file and the item in the Trash (false) must remain.
    for (const Place& place : kPlaces)
        EXPECT_EQ(fs::exists(home / place.file), !place.preselected) << place.file;
    EXPECT_TRUE(fs::exists(own));
    // The Trash was not pre-selected, so the record that describes its item has to survive
    // together with the item.
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/info/old.pdf.trashinfo"));
}
