// The self-uninstall service on a temporary home: which copy may remove itself, the move to the
// freedesktop Trash (as trash-cli reads it) and the removal of the program's own places, never
// through a link and never of another user's files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/SelfUninstallService.h"
#include "platform/linux/FreedesktopTrash.h"
#include "platform/sim/SimHost.h"
#include "testkit/ProgramOutput.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"

using namespace velmo;
using velmo::testkit::modeOf;
namespace fs = std::filesystem;

namespace {

// The identifier goes into the XML as it is, so it must hold no markup characters.
std::string infoPlist(const std::string& identifier) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" +
           identifier + "</string><key>CFBundleShortVersionString</key><string>1.0.0</string></dict></plist>\n";
}

// Writes over the two files of a bundle that is already there but clears nothing else; a test that
// needs a fresh one removes the old one first.
void makeBundle(const fs::path& bundle, const std::string& identifier = "com.quintel.Velmo") {
    testkit::writeFile(bundle / "Contents/Info.plist", infoPlist(identifier));
    testkit::writeFile(bundle / "Contents/bin/velmo", "program");
}

// lstat looks at the entry itself, so a link counts as present even when its target is gone.
// fs::exists would follow it and could not tell a removed link from a dangling one.
bool present(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

struct SelfUninstall : ::testing::Test {
    testkit::TempDir home;
    // Qt's Trash reads the process's own variables.
    testkit::ScopedEnvironment homeVariable{"HOME", home.path().string()};
    // Unset, so that the data folder falls back to .local/share below HOME, where data points; a
    // value from the surrounding session would send the bundle to another Trash.
    testkit::ScopedEnvironment dataVariable{"XDG_DATA_HOME", std::nullopt};
    platform::sim::SimHost sim{home.path()};
    // A test that replaces this has to do so before it calls service(), which hands the current
    // value on.
    platform::Locations locations = platform::Locations::fromMap({{"HOME", home.path().string()}});
    fs::path bundle = home / "Applications/Velmo.app";
    fs::path data = home / ".local/share";
    fs::path config = home / ".config";

    std::shared_ptr<SelfUninstallService> service(std::optional<fs::path> appURL,
                                                  std::shared_ptr<platform::Trash> trash = nullptr) {
        // Without a trash of the test's own, the bundle is really moved, into the Trash below the
        // temporary home.
        return SelfUninstallService::make(
            {std::move(appURL), locations,
             trash ? trash : std::make_shared<platform::linux_impl::FreedesktopTrash>(locations.applicationSupport()),
             sim.keychain, sim.defaults, sim.mainLoop});
    }

    // The outcome, once it reached the main loop.
    SelfUninstalling::Result run(SelfUninstallService& uninstaller) {
        std::optional<SelfUninstalling::Result> result;
        int calls = 0;
        uninstaller.uninstall([&](SelfUninstalling::Result r) {
            ++calls;
            EXPECT_TRUE(sim.mainLoop->isMainThread());
            result = std::move(r);
        });
        // The outcome comes from the main loop, so the loop runs until it is there. The extra pass
        // after that gives a second call the chance to show up in calls, which must be one.
        EXPECT_TRUE(sim.mainLoop->runUntil([&] { return result.has_value(); }));
        sim.mainLoop->runUntilIdle();
        EXPECT_EQ(calls, 1);
        // If no answer came, an error text takes its place, so a caller that expects success fails
        // instead of reading an empty optional.
        return result.value_or(SelfUninstalling::Result{"no answer"});
    }

    // The program's data as a running copy leaves it.
    void plantOwnData() {
        // The files lie in the data, cache, state and settings folders. The test of a failed move
        // expects all of ownedPlaces() to exist after this call, so a new owned place needs an
        // entry here as well.
        for (const fs::path& place :
             {data / "Velmo/ClipboardHistory.bin", data / "Velmo/Recovery/Preferences/a.plist",
              data / "com.quintel.Velmo/PendingUpdate.json", home / ".cache/com.quintel.Velmo/Updates/x.pkg",
              home / ".local/state/com.quintel.Velmo/log.txt", config / "velmo/com.quintel.Velmo.plist",
              config / "velmo/com.quintel.Velmo.plist.lock", config / "velmo/QR2741M509.com.quintel.Velmo.plist",
              config / "velmo/QR2741M509.com.quintel.Velmo.plist.lock",
              config / "autostart/com.quintel.Velmo.desktop", data / "applications/com.quintel.Velmo.desktop",
              data / "icons/hicolor/scalable/apps/com.quintel.Velmo.svg",
              data / "icons/hicolor/48x48/apps/com.quintel.Velmo.png",
              data / "icons/hicolor/256x256/apps/com.quintel.Velmo.png"})
            testkit::writeFile(place, "own");
        // A key of one byte is enough: the tests ask whether the entry is there, not what it
        // holds.
        sim.keychain->add("com.quintel.Velmo.clipboard-history", "local-encryption-key",
                          platform::SecretBytes(reinterpret_cast<const unsigned char*>("k"), 1));
        sim.defaults->standard()->set("app.runInBackground", platform::PropertyValue(true));
        sim.defaults->suite("QR2741M509.com.quintel.Velmo")->set("finder.cutPaste.active", platform::PropertyValue(true));
    }
};

}  // namespace

TEST_F(SelfUninstall, OnlyTheInstalledCopyWithTheProgramsIdentifierMayRemoveItself) {
    makeBundle(bundle);
    makeBundle(home / "Applications/Utilities/Velmo.app");
    makeBundle(home / "Elsewhere/Velmo.app");
    makeBundle(home / "Other/Velmo.app", "com.example.Other");
    EXPECT_TRUE(service(bundle)->isEligible());
    EXPECT_TRUE(service(home / "Applications/./Velmo.app/")->isEligible()) << "compared as standardized paths";
    EXPECT_FALSE(service(std::nullopt)->isEligible()) << "the build folder: no bundle";
    // A folder below Applications is not enough; the bundle has to lie directly in it.
    EXPECT_FALSE(service(home / "Applications/Utilities/Velmo.app")->isEligible());
    EXPECT_FALSE(service(home / "Elsewhere/Velmo.app")->isEligible());

    // The cases start from a good bundle and spoil one thing, so that the refusal comes from that
    // one thing.
    const struct {
        const char* name;
        std::function<void()> change;
    } refusals[] = {
        {"another identifier", [&] { testkit::writeFile(bundle / "Contents/Info.plist", infoPlist("com.quintel.Velmo2")); }},
        {"no identifier", [&] { testkit::writeFile(bundle / "Contents/Info.plist", "<plist><dict/></plist>"); }},
        {"not a property list", [&] { testkit::writeFile(bundle / "Contents/Info.plist", "garbage"); }},
        {"Info.plist is a link",
         [&] {
             fs::remove(bundle / "Contents/Info.plist");
             fs::create_symlink(home / "Other/Velmo.app/Contents/Info.plist", bundle / "Contents/Info.plist");
             // The link's target gets the right identifier, so following the link would make the
             // copy eligible; the refusal has to come from the link.
             testkit::writeFile(home / "Other/Velmo.app/Contents/Info.plist", infoPlist("com.quintel.Velmo"));
         }},
        {"the bundle is a link to a real bundle",
         [&] {
             fs::remove_all(bundle);
             // Elsewhere holds a well-formed bundle, so again nothing but the link speaks against
             // this copy.
             fs::create_directory_symlink(home / "Elsewhere/Velmo.app", bundle);
         }},
        {"the bundle is a file", [&] {
             fs::remove_all(bundle);
             testkit::writeFile(bundle, "x");
         }},
    };
    for (const auto& refusal : refusals) {
        // remove_all deletes a link itself and not what it points to, so the bundle in Elsewhere
        // survives the case that links to it.
        fs::remove_all(bundle);
        makeBundle(bundle);
        refusal.change();
        EXPECT_FALSE(service(bundle)->isEligible()) << refusal.name;
    }
}

TEST_F(SelfUninstall, UnderALinkedHomeTheInstalledCopyIsKnownWhereItReallyLies) {
    // $HOME names a link (/home/user to /data/home/user), while the running program's path is resolved.
    const fs::path real = home / "data/home/user";
    const fs::path linked = home / "home/user";
    makeBundle(real / "Applications/Velmo.app");
    makeBundle(real / "Elsewhere/Velmo.app");
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(real, linked);
    // Locations and HOME now spell the path through the link, while the path given to service()
    // below is the resolved one. Comparing the two as plain text would refuse the installed copy.
    locations = platform::Locations::fromMap({{"HOME", linked.string()}});
    testkit::ScopedEnvironment linkedHome{"HOME", linked.string()};

    const auto uninstaller = service(real / "Applications/Velmo.app");
    EXPECT_TRUE(uninstaller->isEligible());
    EXPECT_FALSE(service(real / "Elsewhere/Velmo.app")->isEligible());
    EXPECT_TRUE(run(*uninstaller).succeeded());
    EXPECT_FALSE(present(real / "Applications/Velmo.app"));
    EXPECT_TRUE(present(real / ".local/share/Trash/files/Velmo.app/Contents/Info.plist"));

    // A link in the bundle's place is still no installed copy, wherever the program really runs.
    fs::create_directory_symlink(real / "Elsewhere/Velmo.app", real / "Applications/Velmo.app");
    // The uninstall above has freed the name for the link. Resolving both sides would give
    // Elsewhere/Velmo.app twice and so a match; the refusal shows that a link as the last
    // component is not accepted.
    EXPECT_FALSE(service(real / "Elsewhere/Velmo.app")->isEligible());
}

TEST_F(SelfUninstall, TheBundleGoesToTheTrashAndEveryOwnPlaceGoesWhileTheProgramLogsAndOthersFilesStay) {
    makeBundle(bundle);
    plantOwnData();
    const fs::path programLogs = locations.programLogs() / "optimizer.log";
    testkit::writeFile(programLogs, "kept");
    // Neighbours with similar names, and others' entries in the shared folders.
    const fs::path others[] = {data / "VelmoOther/a", home / ".cache/com.quintel.Velmo.old/a",
                               config / "velmo/notes.txt", config / "autostart/other.desktop",
                               data / "applications/com.quintel.VelmoHelper.desktop",
                               data / "icons/hicolor/48x48/apps/other.png"};
    for (const auto& other : others) testkit::writeFile(other, "theirs");

    const auto uninstaller = service(bundle);
    ASSERT_TRUE(uninstaller->isEligible());
    const auto result = run(*uninstaller);
    EXPECT_TRUE(result.succeeded()) << result.error.value_or("");
    EXPECT_TRUE(uninstaller->hasUninstalled());

    EXPECT_FALSE(present(bundle));
    EXPECT_TRUE(present(data / "Trash/files/Velmo.app/Contents/Info.plist"));
    // Asks an independent reader of the Trash, which has to be installed under this path.
    const auto listed = testkit::runProgram({"/usr/bin/trash-list"}, {{"HOME", home.path().string()}});
    EXPECT_EQ(listed.status, 0) << listed.output;
    // A listed entry ends with a blank and the original path. The blank before it and the line
    // break behind it pin down the full path, so Velmo.app from another folder would not match.
    EXPECT_NE(listed.output.find(" " + bundle.string() + "\n"), std::string::npos) << listed.output;

    for (const auto& place : uninstaller->ownedPlaces()) {
        // ownedPlaces() names this folder too, but it goes when it is empty and not before;
        // notes.txt keeps it here.
        if (place.target == config / "velmo") continue;
        EXPECT_FALSE(present(place.target)) << place.target;
    }
    EXPECT_TRUE(present(programLogs));
    for (const auto& other : others) EXPECT_TRUE(present(other)) << other;
    EXPECT_TRUE(present(config / "velmo")) << "it still holds the user's file";
    EXPECT_EQ(sim.keychain->find("com.quintel.Velmo.clipboard-history", "local-encryption-key").status,
              platform::KeychainLookup::Status::noKey);
    EXPECT_TRUE(sim.defaults->standard()->dictionaryRepresentation().empty());
    EXPECT_TRUE(sim.defaults->suite("QR2741M509.com.quintel.Velmo")->dictionaryRepresentation().empty());
}

TEST_F(SelfUninstall, TheRecoveryFolderGoesToTheTrashWithTheBundleOrStaysButIsNeverDeleted) {
    // Other programs' settings files that Optimize System took out of use instead of deleting them.
    const fs::path recovery = data / "Velmo/Recovery";
    const fs::path theirs[] = {recovery / "Preferences/2026-01-01T00-00-00Z-A-org.example.plist",
                               recovery / "SharedFileLists/2026-01-01T00-00-00Z-B-recently-used.xbel"};
    for (const bool trashTakesIt : {true, false}) {
        SCOPED_TRACE(trashTakesIt ? "the Trash takes it" : "the Trash refuses it");
        // Both passes use the same home. Clearing the data folder also clears the Trash inside it,
        // so the second pass does not find what the first one left.
        fs::remove_all(data);
        makeBundle(bundle);
        testkit::writeFile(data / "Velmo/ClipboardHistory.bin", "own");
        for (const auto& file : theirs) testkit::writeFile(file, "theirs");
        std::shared_ptr<platform::Trash> trash;
        if (!trashTakesIt) {
            auto refusing = std::make_shared<platform::sim::SimTrash>();
            refusing->respond = [this](const fs::path& item) {
                // The bundle is accepted, which lets the uninstall go on. The empty result for
                // anything else is a refusal without a reason, so the Recovery folder is what gets
                // refused.
                return item == bundle ? platform::Trash::Result{item, std::nullopt}
                                      : platform::Trash::Result{};
            };
            trash = refusing;
        }
        // A Recovery folder that the Trash refuses does not make the uninstall fail.
        EXPECT_TRUE(run(*service(bundle, trash)).succeeded());
        EXPECT_FALSE(present(data / "Velmo/ClipboardHistory.bin"));
        if (trashTakesIt) {
            EXPECT_FALSE(present(data / "Velmo"));
            for (const auto& file : theirs)
                EXPECT_EQ(
                    testkit::readText(data / "Trash/files/Recovery" / file.lexically_relative(recovery)),
                    "theirs");
            const auto listed =
                testkit::runProgram({"/usr/bin/trash-list"}, {{"HOME", home.path().string()}});
            // The folder is an entry of its own with its original path, so it can be restored
            // apart from the bundle.
            EXPECT_NE(listed.output.find(" " + recovery.string() + "\n"), std::string::npos) << listed.output;
        } else {
            // A refusal must not fall back to deleting: these files stay where they were, while
            // the program's own file beside them is gone.
            for (const auto& file : theirs) EXPECT_EQ(testkit::readText(file), "theirs");
        }
    }
}

TEST_F(SelfUninstall, TheEmptiedPreferencesFolderGoesAndAMissingPlaceIsSkipped) {
    makeBundle(bundle);
    testkit::writeFile(config / "velmo/com.quintel.Velmo.plist", "own");
    testkit::writeFile(home / ".local/state/com.quintel.Velmo/log", "own");
    // Guards the point of the test: with the data folder there already, its creation and its mode
    // below would prove nothing.
    ASSERT_FALSE(present(data));
    const auto uninstaller = service(bundle);
    EXPECT_TRUE(run(*uninstaller).succeeded());
    // The data folder did not exist: it is made, so the bundle lands in the user's Trash.
    EXPECT_TRUE(present(data / "Trash/files/Velmo.app/Contents/Info.plist"));
    EXPECT_EQ(modeOf(data), 0700u);
    // The one file in it was the program's, so the folder is left empty and goes as well.
    EXPECT_FALSE(present(config / "velmo"));
    EXPECT_FALSE(present(home / ".local/state/com.quintel.Velmo"));
    EXPECT_TRUE(present(config)) << "the base is never removed";
}

TEST_F(SelfUninstall, ALinkOrATargetBelowALinkedFolderIsNeitherRemovedNorFollowedAndAnotherUsersTargetStays) {
    makeBundle(bundle);
    const fs::path outside = home / "outside";
    const fs::path kept[] = {outside / "Velmo/file", outside / "prefs/com.quintel.Velmo.plist",
                             outside / "apps/com.quintel.Velmo.desktop", outside / "icon.png"};
    for (const auto& file : kept) testkit::writeFile(file, "not ours");
    fs::create_directories(data);
    fs::create_directories(config);
    fs::create_directory_symlink(outside / "Velmo", data / "Velmo");                 // the target a link
    fs::create_directory_symlink(outside / "prefs",
                                 config / "velmo");  // below a link to another user's folder
    // Giving a file to another user needs privileges; without them the assertion ends the test
    // here.
    ASSERT_EQ(::chown((outside / "prefs").c_str(), 65534, 65534), 0);
    // Here a folder between the base and the target is the link:
    // data/applications/com.quintel.Velmo.desktop would lead into outside/apps.
    fs::create_directory_symlink(outside / "apps", data / "applications");
    fs::create_directories(data / "icons/hicolor/48x48/apps");
    fs::create_symlink(outside / "icon.png", data / "icons/hicolor/48x48/apps/com.quintel.Velmo.png");
    // A folder where a file belongs is not the installation's file.
    fs::create_directories(data / "icons/hicolor/256x256/apps/com.quintel.Velmo.png/inside");
    // Another user's.
    testkit::writeFile(home / ".cache/com.quintel.Velmo/Updates/x.pkg", "theirs");
    // The owner of the folder alone is changed. x.pkg inside still belongs to the test's user and
    // stays because the removal stops at the folder.
    ASSERT_EQ(::chown((home / ".cache/com.quintel.Velmo").c_str(), 65534, 65534), 0);

    // Places that are passed over do not count as a failure.
    EXPECT_TRUE(run(*service(bundle)).succeeded());
    for (const auto& file : kept) EXPECT_TRUE(present(file)) << file;
    for (const fs::path& link : {data / "Velmo", config / "velmo", data / "applications",
                                 data / "icons/hicolor/48x48/apps/com.quintel.Velmo.png"})
        EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_TRUE(present(data / "icons/hicolor/256x256/apps/com.quintel.Velmo.png/inside"));
    EXPECT_TRUE(present(home / ".cache/com.quintel.Velmo/Updates/x.pkg"));
}

TEST_F(SelfUninstall, AFailedMoveDeletesNothingAndNamesTheReason) {
    makeBundle(bundle);
    plantOwnData();
    // An empty answer gives the service's general text; an answer with a reason hands that reason
    // on unchanged.
    const struct {
        platform::Trash::Result answer;
        std::string message;
    } cases[] = {
        {{}, "Velmo belum bisa dipindahkan ke Trash. Pastikan folder ~/Applications atau /opt bisa diubah."},
        {{std::nullopt, "Izin ditolak."}, "Izin ditolak."},
    };
    for (const auto& c : cases) {
        // A new trash for each case, since moved() is compared with a single attempt.
        auto trash = std::make_shared<platform::sim::SimTrash>();
        trash->respond = [answer = c.answer](const fs::path&) { return answer; };
        const auto uninstaller = service(bundle, trash);
        const auto result = run(*uninstaller);
        EXPECT_EQ(result.error, c.message);
        EXPECT_FALSE(uninstaller->hasUninstalled());
        // The bundle is tried first. plantOwnData() made a Recovery folder too, yet after the
        // failure it is not offered to the Trash.
        EXPECT_EQ(trash->moved(), std::vector<fs::path>{bundle});
        EXPECT_TRUE(present(bundle));
        for (const auto& place : uninstaller->ownedPlaces()) EXPECT_TRUE(present(place.target)) << place.target;
        EXPECT_EQ(sim.keychain->find("com.quintel.Velmo.clipboard-history", "local-encryption-key").status,
                  platform::KeychainLookup::Status::found);
        EXPECT_TRUE(sim.defaults->standard()->contains("app.runInBackground"));
    }
}

TEST_F(SelfUninstall, ACopyThatMayNotRemoveItselfIsRefusedAtOnceAndNothingMoves) {
    makeBundle(home / "Elsewhere/Velmo.app");
    auto trash = std::make_shared<platform::sim::SimTrash>();
    std::optional<SelfUninstalling::Result> result;
    // Called without run(), which turns the main loop and would hide whether the answer came
    // inside the call.
    service(home / "Elsewhere/Velmo.app", trash)->uninstall([&](SelfUninstalling::Result r) { result = r; });
    ASSERT_TRUE(result.has_value()) << "answered inside the call";
    EXPECT_EQ(result->error, "Buka Velmo resmi dari folder ~/Applications atau /opt, lalu coba lagi.");
    EXPECT_TRUE(trash->moved().empty());
}

TEST_F(SelfUninstall, ASafeOwnedTargetLiesStrictlyBelowItsBaseOverRealFoldersAndIsTheUsers) {
    const fs::path base = home / "base";
    testkit::writeFile(base / "a/b/file", "x");
    fs::create_directory_symlink(base / "a", base / "link");
    // baseX begins with the same letters as base; a plain comparison of text prefixes would take
    // it for a place below base.
    testkit::writeFile(home / "baseX/file", "x");
    // base/link/b leads to a real folder, but the way there goes over a link.
    // base/a/../../baseX/file comes out as baseX/file next to base once the dots are resolved, so
    // it lies outside, while base/./a/b/ is just another spelling of a place inside.
    const struct {
        fs::path target;
        bool safe;
    } cases[] = {
        {base / "a/b/file", true},  {base / "a", true},          {base / "./a/b/", true},
        {base, false},              {base / "missing", false},   {base / "link", false},
        {base / "link/b", false},   {home / "baseX/file", false}, {base / "../baseX/file", false},
        {base / "a/../../baseX/file", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SelfUninstallService::isSafeOwnedTarget(c.target, base), c.safe) << c.target;
    ASSERT_EQ(::lchown((base / "a/b/file").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(SelfUninstallService::isSafeOwnedTarget(base / "a/b/file", base)) << "another user's";
    EXPECT_TRUE(SelfUninstallService::isSafeOwnedTarget(base / "a/b", base)) << "only the target's owner counts";
}

#include "app/AppRuntime.h"
#include "platform/linux/PlistFileDefaults.h"

TEST_F(SelfUninstall, AfterTheUninstallAndTheQuitsCleanUpNoRemovedPlaceComesBack) {
    makeBundle(bundle);
    // The runtime's service judges the copy the program runs from, so the path is set before the
    // runtime is made.
    sim.appInfo->setProgramPath(bundle / "Contents/bin/velmo");
    auto host = sim.host();
    // Real files in place of the simulated store and Trash: the test looks for a settings file
    // that is written again during the uninstall or the quit, which takes a store that writes to
    // disk.
    host.defaults = std::make_shared<platform::linux_impl::PlistFileDefaultsStore>(*sim.locations);
    host.trash = std::make_shared<platform::linux_impl::FreedesktopTrash>(sim.locations->applicationSupport());
    const auto runtime = AppRuntime::make(host);
    // What a running copy has written by now: its settings, and the state the file manager extension reads.
    runtime->settings()->setFlag(&AppSettings::restoreSmoothScrolling, true);
    host.defaults->suite("QR2741M509.com.quintel.Velmo")->set("finder.cutPaste.active", platform::PropertyValue(false));
    testkit::writeFile(config / "autostart/com.quintel.Velmo.desktop", "[Desktop Entry]\n");
    // These files have to exist first; otherwise finding them absent at the end would prove
    // nothing.
    ASSERT_TRUE(present(config / "velmo/com.quintel.Velmo.plist"));
    ASSERT_TRUE(present(config / "velmo/QR2741M509.com.quintel.Velmo.plist"));

    const auto model = runtime->selfUninstallAssistant();
    model->present();
    ASSERT_TRUE(model->canRemoveApplication());
    model->requestUninstall();
    model->confirmUninstall();
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return sim.application->isTerminated(); }));
    EXPECT_FALSE(model->errorMessage().has_value());
    runtime->cleanup();  // what the delegate does as the application ends

    EXPECT_FALSE(present(bundle));
    // Checked after cleanup(), since settings saved during the quit could bring a file back. The
    // settings folder itself counts here too, as it holds no file of the user's.
    for (const auto& place : runtime->selfUninstallService()->ownedPlaces())
        EXPECT_FALSE(present(place.target)) << place.target;
}

TEST_F(SelfUninstall, ALinkedSettingsFolderOfTheUsersIsEmptiedOfOurFilesThroughTheLinkAndStays) {
    // A dotfile manager keeps the settings folder elsewhere and links it in.
    makeBundle(bundle);
    const fs::path kept = home / "dotfiles/velmo";
    fs::create_directories(kept);
    fs::create_directories(config);
    fs::create_directory_symlink(kept, config / "velmo");
    const auto defaults = std::make_shared<platform::linux_impl::PlistFileDefaultsStore>(locations);
    // Both writes go through the link and land in dotfiles/velmo, together with their lock files.
    defaults->standard()->set("app.runInBackground", platform::PropertyValue(false));
    defaults->suite(platform::kAppGroupSuiteName)
        ->set("finder.cutPaste.active", platform::PropertyValue(false));
    testkit::writeFile(kept / "notes.txt", "the user's");
    const std::string ours[] = {"com.quintel.Velmo.plist", "com.quintel.Velmo.plist.lock",
                                "QR2741M509.com.quintel.Velmo.plist",
                                "QR2741M509.com.quintel.Velmo.plist.lock"};
    for (const auto& name : ours) ASSERT_TRUE(present(kept / name)) << name;

    // Built by hand because service() passes the simulated settings store, while these files come
    // from the real one.
    const auto uninstaller = SelfUninstallService::make(
        {bundle, locations,
         std::make_shared<platform::linux_impl::FreedesktopTrash>(locations.applicationSupport()),
         sim.keychain, defaults, sim.mainLoop});
    EXPECT_TRUE(run(*uninstaller).succeeded());
    // The link leads to a folder of the user's own, so the files are removed through it. In the
    // test with links above, the settings folder belonged to another user and its file stayed.
    for (const auto& name : ours) EXPECT_FALSE(present(kept / name)) << name;
    EXPECT_TRUE(fs::is_symlink(config / "velmo"));
    EXPECT_EQ(testkit::readText(kept / "notes.txt"), "the user's");
}
