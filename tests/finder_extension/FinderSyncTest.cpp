/*
 * Checks the action names, the folders the extension asks to watch, where it finds the home
 * folder, and how it follows its settings. The folder tests arrange a home on disk and compare the
 * resulting set, either through the controller after make or directly through the static
 * functions. The settings tests replace or disable the defaults store before make and then observe
 * the extension from outside.
 */
#include "ExtensionFixture.h"
#include "finder_extension/ContextAction.h"
#include "shared/FinderNotificationNames.h"
#include "testkit/TempDir.h"

using namespace velmo;
using namespace velmo::test;
namespace fs = std::filesystem;

namespace {

// The path is only composed here; no test has a cloud folder on disk unless it creates one.
struct FinderSyncObject : ExtensionFixture {
    fs::path cloud = home / "Library" / "CloudStorage";
};

// A suite that counts how often it was asked to pick up another process's writes.
class CountingSuite : public platform::sim::SimDefaults {
public:
    using SimDefaults::SimDefaults;
    // Only counts and reports success; it does not call the base class, so the number reflects
    // requests and nothing else.
    bool synchronize() override {
        ++synchronizations;
        return true;
    }
    int synchronizations = 0;
};

// Knows the app group suite only and has no standard domain, so an extension given this store has
// to work with the shared suite.
class CountingStore : public platform::DefaultsStore {
public:
    std::shared_ptr<platform::Defaults> standard() override { return nullptr; }
    std::shared_ptr<platform::Defaults> suite(std::string_view name) override {
        return name == platform::kAppGroupSuiteName ? shared : nullptr;
    }
    // Kept under its concrete type so that a test can read the counter, which the Defaults
    // interface does not offer.
    std::shared_ptr<CountingSuite> shared =
        std::make_shared<CountingSuite>(std::string(platform::kAppGroupSuiteName));
};

}  // namespace

// The names are more than labels: the menu switch keys are a prefix followed by the raw value, so
// renaming a case would leave its stored switch behind. The order of the list is fixed here too.
TEST(ContextActionTest, RawValuesAreTheCaseNamesInOrderAndReadBack) {
    const std::vector<std::string> expected = {"cut",
                                               "paste",
                                               "copyPath",
                                               "copyFilename",
                                               "copyFileURL",
                                               "copyContents",
                                               "checksum",
                                               "copyFolderTree",
                                               "newTextFile",
                                               "newMarkdownFile",
                                               "newWordDocument",
                                               "newExcelSpreadsheet",
                                               "newPowerPointPresentation",
                                               "openInTerminal",
                                               "toggleHiddenFiles",
                                               "toggleLock",
                                               "removeImageMetadata",
                                               "showMenuSettings"};
    std::vector<std::string> raw;
    for (const auto action : allContextActions) {
        raw.emplace_back(rawValue(action));
        EXPECT_EQ(contextActionFromRawValue(rawValue(action)), action);
    }
    EXPECT_EQ(raw, expected);
    // Reading back is exact: another case ("Cut"), an empty text and unknown names all give no
    // action.
    for (const char* text : {"compareFiles", "Cut", "", "finderContextPaste"})
        EXPECT_EQ(contextActionFromRawValue(text), std::nullopt) << text;
}

TEST_F(FinderSyncObject, ADesktopInACloudProviderAddsTheResolvedAndTheProviderFolder) {
    fs::create_directories(cloud / "ProviderX" / "Desktop");
    // The desktop is a link into the provider's folder, so both the link and the folder it
    // resolves to are expected in the set.
    fs::create_directory_symlink(cloud / "ProviderX" / "Desktop", home / "Desktop");
    fs::create_directories(home / "Documents");
    // This folder, the plain file and the link below must not appear in the result: of the entries
    // in the cloud folder, only the visible real folder ProviderX is watched.
    fs::create_directories(cloud / ".hidden");
    testkit::writeFile(cloud / "plain-file");
    fs::create_directory_symlink(home / "Documents", cloud / "LinkedFolder");

    auto extension = make();
    const std::set<fs::path> expected = {"/",
                                         "/Volumes",
                                         home,
                                         cloud,
                                         cloud / "ProviderX",
                                         home / "Desktop",
                                         cloud / "ProviderX" / "Desktop",
                                         home / "Documents",
                                         home / "Downloads"};
    EXPECT_EQ(controller->directoryURLs, expected);
    // The set has to be handed over complete in a single assignment, not grown folder by folder.
    EXPECT_EQ(controller->directoryUpdates, 1);
}

// The temporary home is empty here, so cloud storage, Desktop, Documents and Downloads are listed
// whether or not they exist.
TEST_F(FinderSyncObject, WithoutACloudFolderExactlySevenFoldersAreWatched) {
    const std::set<fs::path> expected = {
        "/", "/Volumes", home, cloud, home / "Desktop", home / "Documents", home / "Downloads"};
    EXPECT_EQ(FinderSync::monitoredDirectoryURLs(facilities()), expected);
}

TEST_F(FinderSyncObject, TheHomeFolderComesFromTheUserDatabaseElseFromThePlaces) {
    EXPECT_EQ(FinderSync::macOSUserHomeDirectory(facilities()), home);
    // The path is normalized without having to exist: the "." and the final slash go, leaving
    // "/srv/users/ana". The watched folders below follow this home instead of the temporary one.
    accountHome = fs::path("/srv/users/./ana/");
    EXPECT_EQ(FinderSync::macOSUserHomeDirectory(facilities()), fs::path("/srv/users/ana"));
    EXPECT_TRUE(
        FinderSync::monitoredDirectoryURLs(facilities()).contains("/srv/users/ana/Library/CloudStorage"));
    // An empty path from the user database counts like no entry, so the home from the places is
    // used again.
    accountHome = fs::path();
    EXPECT_EQ(FinderSync::macOSUserHomeDirectory(facilities()), home);
}

TEST_F(FinderSyncObject, ASwitchChangeIsPickedUpWhileTheObjectLivesAndIgnoredAfterwards) {
    auto store = std::make_shared<CountingStore>();
    defaultsStore = store;
    auto bus = std::make_shared<platform::sim::SimDistributedBus>();
    // Two centers on one bus stand for two processes: the extension gets this one, and the
    // application posts through the other. It has to be in place before make, which passes it on.
    sim.distributedNotifications = platform::sim::SimDistributedNotificationCenter::make(sim.mainLoop, bus);
    auto app = platform::sim::SimDistributedNotificationCenter::make(sim.mainLoop, bus);
    const std::string name(FinderNotificationNames::velmoFinderMenuSettingsChanged);

    auto extension = make();
    EXPECT_EQ(extension->defaults(), store->shared);
    app->post(name);
    // The post is delivered by the main loop, so the counter is read only after the loop has run
    // dry.
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(store->shared->synchronizations, 1);

    // This is the test's only reference. Dropping it has to destroy the extension and remove its
    // observer, which would fail if the observer kept the extension alive. The second post then
    // leaves the counter at 1.
    extension.reset();
    EXPECT_EQ(sim.distributedNotifications->observerCount(), 0u);
    app->post(name);
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(store->shared->synchronizations, 1);
}

TEST_F(FinderSyncObject, WithoutTheSuiteTheExtensionKeepsToItsOwnDomain) {
    sim.defaults->makeUnavailable(std::string(platform::kAppGroupSuiteName));
    // An entry in the standard domain must not bring up a menu: with the suite gone, the selected
    // folder still gets none.
    sim.defaults->standard()->set("finder.menu.copyPath", true);
    auto extension = make();
    EXPECT_EQ(extension->defaults()->domainName(), "com.quintel.Velmo.FinderExtension");
    select({home});
    EXPECT_EQ(extension->menu(platform::FinderMenuKind::contextualMenuForItems), std::nullopt);
}
