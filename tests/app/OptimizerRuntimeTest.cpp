// Clean Up and Optimize System as the runtime builds them: registered after Menu Bar Access, one view
// model over the real clean-up engine and the real sequence on a temporary home.
#include <gtest/gtest.h>

#include <chrono>
#include <cctype>

#include "app/AppRuntime.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"

using namespace velmo;
using optimizer::OptimizerPhase;
using cleanup::CleanupCategory;
namespace fs = std::filesystem;

namespace {

struct OptimizerRuntime : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<AppRuntime> runtime = AppRuntime::make(sim.host());

    // Drives the main loop (the services' reports) until the view model leaves the busy phases.
    bool settle() {
        const auto vm = runtime->optimizer();
        return sim.mainLoop->runUntil([&] { return !vm->isBusy(); }, std::chrono::seconds(120));
    }
    // A file the clean-up catalog takes: well past every minimum age.
    void oldFile(const std::string& relative, std::size_t size) {
        testkit::writeFile(home / relative, std::string(size, 'x'));
        testkit::setModified(home / relative, std::chrono::system_clock::now() - std::chrono::hours(24 * 400));
    }
};

}  // namespace

TEST_F(OptimizerRuntime, CleanUpAndOptimizeSystemAreTheTenthAndEleventhFeaturesOverOneViewModel) {
    const auto& features = runtime->featureRegistry()->features();
    ASSERT_GE(features.size(), 11u);
    EXPECT_EQ(features[8], runtime->menuBarAccessFeature());
    EXPECT_EQ(features[9], runtime->cleanUpFeature());
    EXPECT_EQ(features[10], runtime->optimizeSystemFeature());
    EXPECT_EQ(features[9]->id(), "optimizer-clean-up");
    EXPECT_EQ(features[10]->id(), "optimizer-system");
    EXPECT_EQ(runtime->cleanUpFeature()->viewModel(), runtime->optimizer());
    EXPECT_EQ(runtime->optimizeSystemFeature()->viewModel(), runtime->optimizer());
}

TEST_F(OptimizerRuntime, QuittingWhileAScanRunsKeepsTheWindowAndTheScanFinishes) {
    const auto vm = runtime->optimizer();
    vm->startCleanupScan();
    runtime->cleanup();
    EXPECT_TRUE(vm->isPresented);
    EXPECT_EQ(vm->phase, OptimizerPhase::scanning);
    EXPECT_FALSE(vm->cleanupCancellation()->isCancelled());
    ASSERT_TRUE(settle());
    EXPECT_EQ(vm->phase, OptimizerPhase::readyToClean);
    runtime->cleanup();
    EXPECT_FALSE(vm->isPresented);
}

TEST_F(OptimizerRuntime, TheRealEngineScansPreselectsAndCleansASmallTree) {
    oldFile(".cache/ruff/0/a", 3000);
    oldFile(".local/share/Trash/files/old.txt", 100);
    oldFile(".local/share/Trash/info/old.txt.trashinfo", 50);
    const auto vm = runtime->optimizer();

    vm->startCleanupScan();
    ASSERT_TRUE(settle());
    ASSERT_EQ(vm->phase, OptimizerPhase::readyToClean);
    std::set<CleanupCategory> listed;
    for (const auto& summary : vm->cleanupCategorySummaries.get()) listed.insert(summary.category);
    // The machine's own package managers may add their category; it is never ticked either.
    EXPECT_TRUE(listed.contains(CleanupCategory::applicationCaches));
    EXPECT_TRUE(listed.contains(CleanupCategory::trash));
    EXPECT_EQ(vm->selectedCleanupCategories.get(), std::set<CleanupCategory>{CleanupCategory::applicationCaches});
    ASSERT_TRUE(vm->resultText.get());
    EXPECT_TRUE(vm->resultText.get()->ends_with(" siap dibersihin")) << *vm->resultText.get();

    vm->confirmCleanup();
    ASSERT_TRUE(settle());
    EXPECT_EQ(vm->phase, OptimizerPhase::completed);
    EXPECT_EQ(vm->status.get(), "Beres");
    ASSERT_TRUE(vm->resultText.get());
    const std::string cleaned = *vm->resultText.get();
    EXPECT_TRUE(cleaned.ends_with(" udah dibersihin") && std::isdigit(static_cast<unsigned char>(cleaned[0])))
        << cleaned;
    EXPECT_FALSE(fs::exists(home / ".cache/ruff/0/a"));
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/old.txt"));  // never ticked
}

TEST_F(OptimizerRuntime, TheRealSequenceAccountsForAllSixteenSteps) {
    const auto vm = runtime->optimizer();
    vm->startOptimizeSystem();
    ASSERT_TRUE(vm->shouldShowOptimizeConfirmation);
    vm->confirmOptimizeSystem();
    EXPECT_TRUE(vm->isPresented);
    ASSERT_TRUE(settle());
    EXPECT_EQ(vm->phase, OptimizerPhase::completed);
    // "<n> perawatan sistem udah beres" and, when something was passed over, "<m> tugas dilewatin biar aman".
    const std::string result = vm->resultText.get().value_or("");
    const std::string skippedLine = vm->skippedText.get().value_or("0 tugas dilewatin biar aman");
    std::size_t end = 0;
    const int completed = std::stoi(result, &end);
    EXPECT_EQ(result.substr(end, 28), " perawatan sistem udah beres") << result;
    const int skipped = std::stoi(skippedLine, &end);
    EXPECT_EQ(skippedLine.substr(end), " tugas dilewatin biar aman");
    EXPECT_EQ(completed + skipped, 16);
    EXPECT_EQ(vm->skippedTaskDetails.get().size(), static_cast<std::size_t>(skipped));
}
