// Clean Uninstall as the runtime builds it: the last feature, over the real service on a temporary home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "app/AppRuntime.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"

using namespace velmo;
namespace fs = std::filesystem;

namespace {

// Members are built in the order they are declared: the simulated host needs the temporary home,
// and the runtime needs the host. They are destroyed in reverse, so the runtime goes before what
// it was built on.
struct CleanUninstallRuntime : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<AppRuntime> runtime = AppRuntime::make(sim.host());

    // An AppImage in ~/Applications that an entry of the user's starts.
    fs::path appImage(const std::string& identifier, const std::string& file) {
        const fs::path program = home.path() / "Applications" / file;
        testkit::writeFile(program, "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
        // The entry's file name without ".desktop" is the identifier the listing must report, and
        // its Exec line holds the absolute path that ties the entry to the AppImage.
        testkit::writeFile(home.path() / ".local/share/applications" / (identifier + ".desktop"),
                           "[Desktop Entry]\nType=Application\nName=" + identifier + "\nExec=" + program.string() +
                               "\n");
        return program;
    }
};

}  // namespace

TEST_F(CleanUninstallRuntime, IsTheTwelfthAndLastFeatureAndCleanupClosesItsWindow) {
    const auto& features = runtime->featureRegistry()->features();
    // A shorter list stops the test here, because index 11 below would read past its end.
    ASSERT_EQ(features.size(), 12u);
    EXPECT_EQ(features[11], runtime->cleanUninstallFeature());
    EXPECT_EQ(features[11]->id(), "optimizer-clean-uninstall");
    EXPECT_EQ(features[11]->title(), "Clean Uninstall");
    EXPECT_EQ(features[11]->category(), FeatureCategory::system);
    EXPECT_TRUE(features[11]->requiredPermissions().empty());

    const auto vm = runtime->cleanUninstallFeature()->viewModel();
    vm->open();
    // open() starts a load that finishes on the main loop, so the loop has to turn until isLoading
    // drops.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !vm->isLoading; }));
    runtime->cleanup();
    EXPECT_FALSE(vm->isPresented);
}

TEST_F(CleanUninstallRuntime, ListsTheUsersAppImageButNeverTheProgramItselfAndRemovesWhatItShowed) {
    const fs::path tool = appImage("com.example.Tool", "Tool.AppImage");
    // A second program with the same kind of entry, but under the program's own identifier. Both
    // exist on disk, yet the list below must hold one application.
    appImage(std::string(platform::kBundleIdentifier), "Velmo.AppImage");
    const fs::path leftover = home.path() / ".config/com.example.Tool/settings.ini";
    testkit::writeFile(leftover, std::string(5000, 'x'));

    const auto vm = runtime->cleanUninstallFeature()->viewModel();
    vm->open();
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !vm->isLoading; }));
    ASSERT_EQ(vm->applications.get().size(), 1u);
    EXPECT_EQ(vm->applications.get()[0].bundleIdentifier, "com.example.Tool");

    vm->selectedApplicationID = vm->applications.get()[0].id();
    vm->pendingConfirmation = vm->selectedApplication();
    // Setting pendingConfirmation sets off the search for targets, which arrive later on the loop.
    // The test confirms after they are there, so it can check the list before anything is removed.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return vm->pendingTargets.get().has_value(); }));
    const auto& targets = *vm->pendingTargets.get();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.front(), tool);
    vm->confirmUninstall();
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !vm->isUninstalling; }));

    ASSERT_TRUE(vm->result.get()) << vm->errorMessage.get().value_or("");
    EXPECT_GT(vm->result.get()->cleanedBytes, 0);
    EXPECT_FALSE(fs::exists(tool));
    // The whole .config/com.example.Tool folder has to go, not just the 5000-byte file in it.
    EXPECT_FALSE(fs::exists(leftover.parent_path()));
    EXPECT_TRUE(vm->applications.get().empty());
    EXPECT_TRUE(fs::exists(home.path() / "Applications/Velmo.AppImage"));
}
