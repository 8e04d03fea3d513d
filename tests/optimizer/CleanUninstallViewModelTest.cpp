// The Clean Uninstall view model on a fake service; work meant for other threads waits in a queue
// that the test runs, and what it posts back arrives on the virtual clock's main loop.
#include <gtest/gtest.h>

#include <deque>

#include "optimizer/CleanUninstallFeature.h"
#include "optimizer/CleanUninstallViewModel.h"
#include "platform/sim/SimMainLoop.h"
#include "testkit/FakeCleanUninstallService.h"

using namespace velmo::optimizer;
using velmo::platform::sim::SimMainLoop;
namespace fs = std::filesystem;

namespace {

InstalledApplication app(const std::string& name) {
    return {name, "com.example." + name, "/home/u/Applications/" + name + ".AppImage"};
}

using FakeService = velmo::testkit::FakeCleanUninstallService;

// Holds one view model with its fake surroundings. The background callback captures this, so a Rig
// has to stay where it was built and must not be copied or moved. Members are destroyed in reverse
// order, so the view model lets go before the queue it pushes into disappears.
struct Rig {
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::deque<std::function<void()>> background;
    std::shared_ptr<CleanUninstallViewModel> vm = CleanUninstallViewModel::make(
        service, loop, [this](std::function<void()> work) { background.push_back(std::move(work)); });

    // Runs the waiting background work, oldest first, and delivers what it posted.
    void drain() {
        // The condition is tested again after each piece of work, so work that queues more work is
        // run in the same drain. What the main loop queues afterwards waits for the next drain.
        while (!background.empty()) {
            // Moved out and popped before the call, so the queue is already consistent when the
            // work pushes something onto it.
            auto work = std::move(background.front());
            background.pop_front();
            work();
        }
        loop->runUntilIdle();
    }
    // Open with the list loaded, the application selected and its confirmation asked with its paths shown.
    void confirming(const InstalledApplication& application) {
        vm->open();
        drain();
        vm->selectedApplicationID = application.id();
        // selectedApplication() looks the id up in the loaded list, so this has to follow the
        // first drain; before it the lookup would be empty and no confirmation would be asked. The
        // second drain then delivers the paths, without which confirmUninstall() refuses.
        vm->pendingConfirmation = vm->selectedApplication();
        drain();
    }
    // Leaves the removal under way: the fake records the run with its callbacks, and the test
    // calls progress and completion by hand. A failed ASSERT returns from this helper but not from
    // the test that called it.
    void running(const InstalledApplication& application) {
        confirming(application);
        vm->confirmUninstall();
        ASSERT_EQ(service->runs.size(), 1u);
    }
};

const InstalledApplication kAlpha = app("Alpha"), kBeta = app("Beta");

}  // namespace

TEST(CleanUninstallViewModel, OpenLoadsOffTheMainThreadAndCloseHidesWhatItShowed) {
    Rig rig;
    rig.service->list = {kAlpha, kBeta};
    EXPECT_FALSE(rig.vm->isPresented);
    rig.vm->open();
    EXPECT_TRUE(rig.vm->isPresented);
    // The loading flag is raised inside open() itself, before the queue runs, while the list is
    // still empty.
    EXPECT_TRUE(rig.vm->isLoading);
    EXPECT_TRUE(rig.vm->applications.get().empty());
    ASSERT_EQ(rig.background.size(), 1u);  // nothing read on the main thread
    rig.drain();
    EXPECT_FALSE(rig.vm->isLoading);
    EXPECT_EQ(rig.vm->applications.get(), (std::vector{kAlpha, kBeta}));

    // These fields are set directly, so that close() finds something to clear without a removal
    // having taken place.
    rig.vm->selectedApplicationID = kBeta.id();
    rig.vm->pendingConfirmation = kBeta;
    rig.vm->errorMessage = std::string("x");
    rig.vm->result = CleanUninstallResult{"y", 1, 0};
    rig.vm->close();
    EXPECT_FALSE(rig.vm->isPresented);
    EXPECT_FALSE(rig.vm->pendingConfirmation.get());
    EXPECT_FALSE(rig.vm->pendingTargets.get());
    EXPECT_FALSE(rig.vm->result.get());
    EXPECT_FALSE(rig.vm->errorMessage.get());
    EXPECT_EQ(rig.vm->applications.get().size(), 2u);  // the list and selection stay
    EXPECT_EQ(rig.vm->selectedApplicationID.get(), kBeta.id());
}

// Two loads overlap and finish in the opposite order to their start. Arrival decides, not the
// order of the open() calls.
TEST(CleanUninstallViewModel, TheListThatArrivesLastIsShown) {
    Rig rig;
    rig.service->list = {kAlpha};
    rig.vm->open();
    rig.service->list = {kBeta};
    rig.vm->open();
    ASSERT_EQ(rig.background.size(), 2u);
    // The second load finishes first; the first one's list arrives later and is the one shown.
    auto first = std::move(rig.background.front());
    // With the first load taken out by hand, the drain below runs just the second one.
    rig.background.pop_front();
    rig.drain();
    EXPECT_EQ(rig.vm->applications.get(), std::vector{kBeta});
    // The fake's list is Beta by now, so it is set back before the held load runs and reads it.
    rig.service->list = {kAlpha};
    first();
    rig.loop->runUntilIdle();
    EXPECT_EQ(rig.vm->applications.get(), std::vector{kAlpha});
    EXPECT_FALSE(rig.vm->isLoading);
}

TEST(CleanUninstallViewModel, ALoadThatOutlivesTheViewModelDeliversNothing) {
    Rig rig;
    rig.vm->open();
    std::weak_ptr<CleanUninstallViewModel> weak = rig.vm;
    rig.vm.reset();
    // The load is still waiting in the queue at this point, so expiry proves that the queued work
    // does not own the view model.
    EXPECT_TRUE(weak.expired());
    rig.drain();  // must not crash
}

TEST(CleanUninstallViewModel, SelectedApplicationIsAbsentForAVanishedId) {
    Rig rig;
    rig.service->list = {kAlpha};
    rig.vm->open();
    rig.drain();
    // Any id can be assigned; it is matched against the loaded list when selectedApplication() is
    // called. Beta is not in the list, so the answer is empty, and switching to Alpha's id finds
    // it without a reload.
    rig.vm->selectedApplicationID = kBeta.id();
    EXPECT_FALSE(rig.vm->selectedApplication());
    rig.vm->selectedApplicationID = kAlpha.id();
    EXPECT_EQ(rig.vm->selectedApplication(), kAlpha);
}

TEST(CleanUninstallViewModel, ThePreviewIsReadForThePendingApplicationAndHandedToTheRemoval) {
    Rig rig;
    rig.service->list = {kAlpha, kBeta};
    rig.service->previews[kAlpha.id()] = {kAlpha.url, "/home/u/.config/com.example.Alpha"};
    rig.vm->open();
    rig.drain();
    // Assigning the pending application is what starts the reading of its paths; no separate call
    // is needed. Until the drain below they are absent, which is different from an empty list.
    rig.vm->pendingConfirmation = kAlpha;
    EXPECT_FALSE(rig.vm->pendingTargets.get());
    rig.vm->confirmUninstall();  // refused while the paths load: nothing to approve yet
    EXPECT_TRUE(rig.service->runs.empty());
    EXPECT_EQ(rig.vm->pendingConfirmation.get(), kAlpha);
    EXPECT_FALSE(rig.vm->isUninstalling);

    rig.drain();
    ASSERT_TRUE(rig.vm->pendingTargets.get());
    EXPECT_EQ(*rig.vm->pendingTargets.get(), rig.service->previews[kAlpha.id()]);
    rig.vm->confirmUninstall();
    ASSERT_EQ(rig.service->runs.size(), 1u);
    EXPECT_EQ(rig.service->runs[0].application, kAlpha);
    // The removal is given the same paths that pendingTargets showed, so what was approved is what
    // gets removed.
    EXPECT_EQ(rig.service->runs[0].approved, rig.service->previews[kAlpha.id()]);
    EXPECT_FALSE(rig.vm->pendingConfirmation.get());
    EXPECT_FALSE(rig.vm->pendingTargets.get());
}

TEST(CleanUninstallViewModel, ACancelledOrReplacedAskDropsItsLatePreview) {
    Rig rig;
    rig.service->previews[kAlpha.id()] = {kAlpha.url};
    rig.service->previews[kBeta.id()] = {kBeta.url};
    rig.vm->pendingConfirmation = kAlpha;
    // The ask is withdrawn before the queue runs, so a preview that arrives afterwards has no
    // confirmation to belong to and must not fill pendingTargets.
    rig.vm->pendingConfirmation = std::nullopt;
    rig.drain();
    EXPECT_FALSE(rig.vm->pendingTargets.get());

    rig.vm->pendingConfirmation = kAlpha;
    // Beta replaces Alpha before either preview can arrive; the paths shown at the end have to be
    // Beta's, or the user would approve the wrong files.
    rig.vm->pendingConfirmation = kBeta;
    rig.drain();
    ASSERT_TRUE(rig.vm->pendingTargets.get());
    EXPECT_EQ(*rig.vm->pendingTargets.get(), std::vector<fs::path>{kBeta.url});
}

TEST(CleanUninstallViewModel, ConfirmWithoutAPendingApplicationDoesNothing) {
    Rig rig;
    rig.vm->confirmUninstall();
    EXPECT_TRUE(rig.service->runs.empty());
    EXPECT_FALSE(rig.vm->isUninstalling);
    EXPECT_EQ(rig.vm->status.get(), "");
}

TEST(CleanUninstallViewModel, DuringARunOpenCloseAndASecondConfirmationAreRefused) {
    Rig rig;
    rig.service->list = {kAlpha, kBeta};
    rig.running(kAlpha);
    EXPECT_TRUE(rig.vm->isUninstalling);
    EXPECT_EQ(rig.vm->progress.get(), 0.0);
    EXPECT_EQ(rig.vm->status.get(), "Menyiapkan…");

    rig.vm->close();
    EXPECT_TRUE(rig.vm->isPresented);
    rig.vm->open();
    // An empty queue shows that open() started no reload, which could have replaced the list under
    // the running removal.
    EXPECT_TRUE(rig.background.empty());
    EXPECT_EQ(rig.vm->applications.get().size(), 2u);

    // A new ask may be made during a run and its paths are even loaded, but confirming it starts
    // no second run and does not consume the ask.
    rig.vm->pendingConfirmation = kBeta;
    rig.drain();
    rig.vm->confirmUninstall();
    EXPECT_EQ(rig.service->runs.size(), 1u);
    EXPECT_EQ(rig.vm->pendingConfirmation.get(), kBeta);  // stays

    CleanUninstallFeature feature(rig.vm);
    // The feature's cleanup obeys the same refusal as close(), so the window stays until the run
    // ends.
    feature.cleanup();
    EXPECT_TRUE(rig.vm->isPresented);
}

TEST(CleanUninstallViewModel, ASuccessRemovesTheApplicationAndKeepsTheLastProgress) {
    // With leftovers the service's last report is 0.95, without them 0.2.
    for (const auto& [fraction, text] : {std::pair{0.95, "Hapus sisa file…"}, std::pair{0.2, "Hapus aplikasi…"}}) {
        Rig rig;
        rig.service->list = {kAlpha, kBeta};
        rig.running(kAlpha);
        auto& run = rig.service->runs[0];
        // The fake's callbacks are called straight from the test's thread, and the new value is
        // visible without a drain.
        run.progress(fraction, text);
        EXPECT_EQ(rig.vm->progress.get(), fraction);
        run.completion(CleanUninstallResult{"Alpha", 12345, 1});
        EXPECT_FALSE(rig.vm->isUninstalling);
        EXPECT_EQ(rig.vm->result.get(), (CleanUninstallResult{"Alpha", 12345, 1}));
        EXPECT_EQ(rig.vm->applications.get(), std::vector{kBeta});
        // The selected id belonged to the application that was just removed, so it is cleared
        // along with the list entry.
        EXPECT_FALSE(rig.vm->selectedApplicationID.get());
        // Completion does not move the progress to 1.0: after a last report of 0.95 it stays 0.95,
        // and the status text stays too.
        EXPECT_EQ(rig.vm->progress.get(), fraction);
        EXPECT_EQ(rig.vm->status.get(), text);

        // Opening again clears the outcome and reloads, but the last run's progress stays.
        rig.vm->open();
        EXPECT_FALSE(rig.vm->result.get());
        EXPECT_TRUE(rig.vm->isLoading);
        EXPECT_EQ(rig.vm->progress.get(), fraction);
        EXPECT_EQ(rig.vm->status.get(), text);
    }
}

TEST(CleanUninstallViewModel, AFailureShowsTheMessageAndKeepsListAndSelection) {
    Rig rig;
    rig.service->list = {kAlpha, kBeta};
    rig.running(kAlpha);
    // The same completion callback takes either a result or an error; the error becomes the text
    // shown to the user, and since nothing was removed the list and selection are left alone.
    rig.service->runs[0].completion(CleanUninstallError::applicationStillRunning);
    EXPECT_FALSE(rig.vm->isUninstalling);
    EXPECT_EQ(rig.vm->errorMessage.get(), "Aplikasinya masih jalan. Tutup dulu, lalu coba lagi.");
    EXPECT_FALSE(rig.vm->result.get());
    EXPECT_EQ(rig.vm->applications.get().size(), 2u);
    EXPECT_EQ(rig.vm->selectedApplicationID.get(), kAlpha.id());
    rig.vm->open();
    EXPECT_FALSE(rig.vm->errorMessage.get());
}

TEST(CleanUninstallViewModel, ReportsAfterTheViewModelIsGoneAreDropped) {
    Rig rig;
    rig.service->list = {kAlpha};
    rig.running(kAlpha);
    // A copy of the run keeps both callbacks callable after the view model is released. The test
    // has no expectations at the end; it passes when neither late call touches the destroyed
    // object.
    auto run = rig.service->runs[0];
    rig.vm.reset();
    run.progress(0.5, "x");
    run.completion(CleanUninstallResult{"Alpha", 1, 0});
}

TEST(CleanUninstallViewModel, TheFeatureIsTheRegisteredRowAndItsCleanupClosesAnIdleWindow) {
    Rig rig;
    CleanUninstallFeature feature(rig.vm);
    EXPECT_EQ(feature.id(), "optimizer-clean-uninstall");
    EXPECT_EQ(feature.title(), "Clean Uninstall");
    EXPECT_EQ(feature.category(), velmo::FeatureCategory::system);
    EXPECT_TRUE(feature.requiredPermissions().empty());
    EXPECT_EQ(feature.viewModel(), rig.vm);

    rig.vm->open();
    rig.drain();
    rig.vm->pendingConfirmation = kAlpha;
    rig.vm->result = CleanUninstallResult{"Alpha", 1, 0};
    rig.vm->errorMessage = std::string("e");
    // With no run under way cleanup() closes the window and clears the ask and the outcome, unlike
    // during a removal.
    feature.cleanup();
    EXPECT_FALSE(rig.vm->isPresented);
    EXPECT_FALSE(rig.vm->pendingConfirmation.get());
    EXPECT_FALSE(rig.vm->result.get());
    EXPECT_FALSE(rig.vm->errorMessage.get());
}
