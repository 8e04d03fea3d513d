// The optimizer view model on fake services whose reports arrive on the virtual clock's main loop.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "optimizer/OptimizerBrowserPreflight.h"
#include "optimizer/OptimizerFeature.h"
#include "optimizer/OptimizerViewModel.h"
#include "platform/sim/SimByteCountFormatter.h"
#include "platform/sim/SimProcessTable.h"
#include "platform/sim/SimWorkspace.h"
#include "testkit/FakeOptimizerServices.h"

using namespace velmo::optimizer;
using velmo::cleanup::CleanupCategory;
using velmo::cleanup::CleanupCategorySummary;
using velmo::cleanup::CleanupResult;
using velmo::platform::sim::SimByteCountFormatter;
using velmo::platform::sim::SimMainLoop;
using velmo::platform::sim::SimProcessTable;
using velmo::platform::sim::SimWorkspace;
using velmo::testkit::FakeCleanupService;
using velmo::testkit::FakeSystemOptimizer;
using velmo::testkit::planWith;
using Phase = OptimizerPhase;
using Kind = OptimizerOperationKind;
using Categories = std::set<CleanupCategory>;

namespace {

// Every published field, to tell a refused call from an accepted one.
struct Snapshot {
    // The fields follow the order in which Rig::snapshot() and the idle test fill them, because
    // both use positional braces. A new field has to be added in the same place in all three. The
    // values are plain copies, so a snapshot taken before a call stays as it was when the view
    // model moves on.
    bool isPresented;
    Kind operation;
    Phase phase;
    double progress;
    std::string status;
    std::optional<std::string> resultText, skippedText;
    std::vector<OptimizationSkippedTask> skippedTaskDetails;
    bool shouldShowOptimizeConfirmation;
    std::string optimizeConfirmationMessage;
    std::vector<CleanupCategorySummary> summaries;
    Categories selection;
    bool hasPlan;
    bool operator==(const Snapshot&) const = default;
};

// The view model over fake services, with the running browsers the test names.
struct Rig {
    // Members are initialised in this order: the fakes need the loop, and the view model needs
    // both fakes.
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    std::shared_ptr<FakeCleanupService> cleanup = std::make_shared<FakeCleanupService>(loop);
    std::shared_ptr<FakeSystemOptimizer> system = std::make_shared<FakeSystemOptimizer>(loop);
    // Read through the lambda below whenever the view model asks for browsers, so a test can fill
    // it after the view model exists. The lambda captures this, so a Rig must stay where it was
    // built.
    std::vector<std::string> browsers;
    std::shared_ptr<OptimizerViewModel> vm = OptimizerViewModel::make(
        cleanup, system, std::make_shared<SimByteCountFormatter>(), [this] { return browsers; });

    // A recorded run's progress callback can keep the view model alive, as the expiry test shows
    // by clearing one. The runs are therefore forgotten here, before the members themselves are
    // destroyed.
    ~Rig() {
        cleanup->forgetRuns();
        system->forgetRuns();
    }

    Snapshot snapshot() const {
        return {vm->isPresented,        vm->operation,
                vm->phase,              vm->progress,
                vm->status,             vm->resultText,
                vm->skippedText,        vm->skippedTaskDetails,
                vm->shouldShowOptimizeConfirmation, vm->optimizeConfirmationMessage,
                vm->cleanupCategorySummaries, vm->selectedCleanupCategories,
                vm->hasCleanupPlan()};
    }
    // Counts the requests that reached either service, finished ones included. It exposes an
    // operation that starts work without touching a published field.
    std::size_t calls() const { return cleanup->scans.size() + cleanup->cleans.size() + system->runs.size(); }

    // Leaves a plan waiting with application caches ticked and trash unticked, since trash is not
    // preselected. Tests check the state right after this returns, so finishScan has to deliver
    // the plan before it comes back.
    void readyToClean() {
        vm->startCleanupScan();
        cleanup->finishScan(planWith({{CleanupCategory::applicationCaches, 1000}, {CleanupCategory::trash, 500}}));
    }
    // Takes both steps, because the first only raises the question and the second starts the run.
    // The run is left open, and a test ends it with system->finish.
    void optimizing() {
        vm->startOptimizeSystem();
        vm->confirmOptimizeSystem();
    }
};

// Each test gets a fresh Rig and uses its members without a prefix. Rig stays separate from the
// fixture so that loops over cases can build one of their own for each case.
struct Optimizer : ::testing::Test, Rig {};

}  // namespace

// A new view model already names cleanUp as its operation, so the phase, not the operation, tells
// that nothing is running.
TEST_F(Optimizer, StartsIdleAndHidden) {
    EXPECT_EQ(snapshot(), (Snapshot{false, Kind::cleanUp, Phase::idle, 0.0, "", std::nullopt, std::nullopt, {}, false,
                                    "", {}, {}, false}));
    EXPECT_FALSE(vm->isBusy());
}

// Crosses six states with seven operations, 42 pairs, and expects an effect in 12 of them. The
// snapshot, the call count and the cancellation token together decide whether something happened.
TEST_F(Optimizer, EachOperationActsOnlyInTheStatesItIsMeantFor) {
    // Each entry drives a new Rig from idle into the named state through the same calls a user
    // would trigger. The runs behind scanning, cleaning and optimizing stay unfinished, which is
    // what makes those states busy.
    const std::map<std::string, std::function<void(Rig&)>> states = {
        {"idle", [](Rig&) {}},
        {"scanning", [](Rig& t) { t.vm->startCleanupScan(); }},
        {"readyToClean", [](Rig& t) { t.readyToClean(); }},
        {"cleaning",
         [](Rig& t) {
             t.readyToClean();
             t.vm->confirmCleanup();
         }},
        {"optimizing", [](Rig& t) { t.optimizing(); }},
        {"completed",
         [](Rig& t) {
             t.optimizing();
             t.system->finish({16, 0, {}, {}});
         }},
    };
    // setCleanupCategory ticks trash because readyToClean leaves it unticked. Ticking application
    // caches there would change nothing and look like a refusal.
    const std::map<std::string, std::function<void(OptimizerViewModel&)>> operations = {
        {"startCleanupScan", [](OptimizerViewModel& vm) { vm.startCleanupScan(); }},
        {"setCleanupCategory", [](OptimizerViewModel& vm) { vm.setCleanupCategory(CleanupCategory::trash, true); }},
        {"confirmCleanup", [](OptimizerViewModel& vm) { vm.confirmCleanup(); }},
        {"cancelCleanup", [](OptimizerViewModel& vm) { vm.cancelCleanup(); }},
        {"startOptimizeSystem", [](OptimizerViewModel& vm) { vm.startOptimizeSystem(); }},
        {"confirmOptimizeSystem", [](OptimizerViewModel& vm) { vm.confirmOptimizeSystem(); }},
        {"close", [](OptimizerViewModel& vm) { vm.close(); }},
    };
    // The operations that change something in each state; every other one is refused without a trace.
    const std::map<std::string, std::set<std::string>> acts = {
        {"idle", {"startCleanupScan", "startOptimizeSystem"}},
        {"scanning", {"cancelCleanup"}},
        {"readyToClean",
         {"startCleanupScan", "setCleanupCategory", "confirmCleanup", "startOptimizeSystem", "close"}},
        {"cleaning", {"cancelCleanup"}},
        {"optimizing", {}},
        {"completed", {"startCleanupScan", "startOptimizeSystem", "close"}},
    };
    // The names link the three maps: acts.at throws for a state without an entry, and an operation
    // not listed for a state is expected to be refused.
    for (const auto& [state, enter] : states) {
        for (const auto& [name, operate] : operations) {
            SCOPED_TRACE(state + " / " + name);
            // A fresh Rig for each pair keeps one operation's effect out of the next pair.
            Rig t;
            enter(t);
            const auto before = t.snapshot();
            const auto calls = t.calls();
            // Without a token this is false, the same as a token that has not been cancelled.
            // Merely gaining or losing an uncancelled token therefore does not count as a change
            // here; the snapshot or the call count has to show it.
            const bool token = t.vm->cleanupCancellation() && t.vm->cleanupCancellation()->isCancelled();
            operate(*t.vm);
            const bool changed = t.snapshot() != before || t.calls() != calls ||
                                 (t.vm->cleanupCancellation() && t.vm->cleanupCancellation()->isCancelled()) != token;
            // Checks both directions at once: a listed operation that leaves no trace fails, and
            // so does an unlisted one that leaves any.
            EXPECT_EQ(changed, acts.at(state).contains(name));
        }
    }
}

TEST_F(Optimizer, AScanShowsTheWindowAndItsPlanPreselectsTheEverydayCategories) {
    vm->startCleanupScan();
    EXPECT_TRUE(vm->isPresented);
    EXPECT_EQ(vm->phase, Phase::scanning);
    EXPECT_EQ(vm->status.get(), "Lagi nyari sampah…");
    ASSERT_EQ(cleanup->scans.size(), 1u);
    // Compares the pointers: the service holds the very token that the view model exposes, so
    // cancelling one is seen by the other.
    EXPECT_EQ(cleanup->scans[0].token, vm->cleanupCancellation());

    // Progress is clamped to the range 0 to 1: -0.5 becomes 0.0 here and 1.7 becomes 1.0 below.
    // The status text of the same report is still taken over.
    cleanup->reportScan(-0.5, "Lagi cek Cache…");
    EXPECT_EQ(vm->progress, 0.0);
    EXPECT_EQ(vm->status.get(), "Lagi cek Cache…");
    cleanup->reportScan(1.7, "");
    EXPECT_EQ(vm->progress, 1.0);

    // Four of these seven categories are preselected, by kind and not by size: temporaryAndLogs is
    // ticked with 0 bytes, while trash with 9000 is not. The ticked sizes are 1000 + 200 + 300 + 0
    // = 1500, shown as 1.5 kB.
    cleanup->finishScan(planWith({{CleanupCategory::applicationCaches, 1000},
                                  {CleanupCategory::browserCaches, 200},
                                  {CleanupCategory::creativeCaches, 300},
                                  {CleanupCategory::developerCaches, 7000},
                                  {CleanupCategory::packageManagerCaches, 8000},
                                  {CleanupCategory::temporaryAndLogs, 0},
                                  {CleanupCategory::trash, 9000}},
                                 {{"active", "thumbnail cache", {"tumblerd"}},
                                  {"recent", "IDE cache", {}},
                                  {"active", "pip cache", {"python3", "pip"}}}));
    EXPECT_EQ(vm->phase, Phase::readyToClean);
    EXPECT_EQ(vm->progress, 1.0);
    EXPECT_EQ(vm->status.get(), "Scan beres");
    // Unticked and empty categories keep their summaries, so they can still be shown and ticked.
    EXPECT_EQ(vm->cleanupCategorySummaries.get().size(), 7u);
    EXPECT_EQ(vm->selectedCleanupCategories.get(),
              (Categories{CleanupCategory::applicationCaches, CleanupCategory::browserCaches,
                          CleanupCategory::creativeCaches, CleanupCategory::temporaryAndLogs}));
    EXPECT_EQ(vm->resultText.get(), "1.5 kB siap dibersihin");
    // Counts the three skip entries, not the processes in them. In the details below, the reason
    // code picks the sentence, and the processes of one entry are listed alphabetically: python3
    // and pip come out as "pip, python3".
    EXPECT_EQ(vm->skippedText.get(), "3 bagian dilewatin biar aman");
    // Each place or tool left out is named with its reason.
    EXPECT_EQ(vm->skippedTaskDetails.get(), (std::vector<OptimizationSkippedTask>{
                                                {"thumbnail cache", "tumblerd lagi jalan, jadi dibiarin."},
                                                {"IDE cache", "Filenya masih baru, jadi dibiarin dulu."},
                                                {"pip cache", "pip, python3 lagi jalan, jadi dibiarin."}}));

    // The total follows the ticks; a category without a summary adds nothing.
    vm->setCleanupCategory(CleanupCategory::applicationCaches, false);
    // 1500 - 1000 leaves 500, from browser and creative caches.
    EXPECT_EQ(vm->resultText.get(), "500 bytes siap dibersihin");
    vm->setCleanupCategory(CleanupCategory::trash, true);
    // 500 + 9000 = 9500, since trash has a summary in this plan.
    EXPECT_EQ(vm->resultText.get(), "9.5 kB siap dibersihin");
}

// None of the three categories here is preselected, so the plan arrives with an empty selection
// and a total of 0 bytes. Cleaning them takes a deliberate tick.
TEST_F(Optimizer, APlanOfOnlyDeveloperPackageManagerAndTrashWaitsForATick) {
    vm->startCleanupScan();
    cleanup->finishScan(planWith({{CleanupCategory::developerCaches, 7000},
                                  {CleanupCategory::packageManagerCaches, 8000},
                                  {CleanupCategory::trash, 9000}}));
    EXPECT_TRUE(vm->selectedCleanupCategories.get().empty());
    EXPECT_EQ(vm->resultText.get(), "0 bytes siap dibersihin");
    EXPECT_EQ(vm->skippedText.get(), std::nullopt);
    // An empty selection makes confirmCleanup a refusal: the plan keeps waiting and the service is
    // not called.
    vm->confirmCleanup();
    EXPECT_EQ(vm->phase, Phase::readyToClean);
    EXPECT_TRUE(cleanup->cleans.empty());

    vm->setCleanupCategory(CleanupCategory::trash, true);
    vm->confirmCleanup();
    EXPECT_EQ(vm->phase, Phase::running);
    EXPECT_EQ(vm->status.get(), "Lagi bersih-bersih…");
    // The "siap dibersihin" text belongs to the waiting plan, so it goes as soon as the run
    // starts.
    EXPECT_EQ(vm->resultText.get(), std::nullopt);
    ASSERT_EQ(cleanup->cleans.size(), 1u);
    EXPECT_EQ(cleanup->cleans[0].categories, Categories{CleanupCategory::trash});
    EXPECT_EQ(cleanup->cleans[0].token, cleanup->scans[0].token);  // the scan's own token
    // The plan is handed over whole, with its three files, although only trash is ticked. The
    // separate category set carries the choice.
    EXPECT_EQ(cleanup->cleans[0].plan.files.size(), 3u);
}

// Cancelling is a request, not an end: the view model stays in scanning until the service
// finishes, and only then shows the cancelled texts and clears its plan state.
TEST_F(Optimizer, ACancelledScanEndsWithItsOwnTextsAndDropsThePlan) {
    vm->startCleanupScan();
    vm->cancelCleanup();
    EXPECT_EQ(vm->status.get(), "Lagi berhenti dengan aman…");
    EXPECT_EQ(vm->phase, Phase::scanning);
    EXPECT_TRUE(cleanup->scans[0].token->isCancelled());

    // The partial plan brings a category and two skips, yet none of it is published, because the
    // cancelled token decides how this completion is handled.
    cleanup->finishScan(planWith({{CleanupCategory::applicationCaches, 1000}},
                                 {{"timeout", "a", {}}, {"timeout", "b", {}}}));  // what it found so far
    EXPECT_EQ(vm->phase, Phase::completed);
    EXPECT_EQ(vm->status.get(), "Dibatalkan");
    EXPECT_EQ(vm->resultText.get(), "Clean Up udah berhenti dengan aman");
    EXPECT_EQ(vm->skippedText.get(), std::nullopt);
    EXPECT_TRUE(vm->skippedTaskDetails.get().empty());
    EXPECT_TRUE(vm->cleanupCategorySummaries.get().empty());
    EXPECT_TRUE(vm->selectedCleanupCategories.get().empty());
    EXPECT_FALSE(vm->hasCleanupPlan());
    // The token goes with the run, so a later cancel has nothing left to act on.
    EXPECT_EQ(vm->cleanupCancellation(), nullptr);
}

// Runs one clean per case, each on its own Rig, and compares the end state with the case's
// expected phase and texts. Whatever the outcome, the plan, its summaries, the ticks and the token
// are gone afterwards.
TEST_F(Optimizer, ACleanRunEndsWithTheCleanedSizeWhetherItFinishedOrWasCancelled) {
    struct Case {
        bool cancel;
        CleanupResult result;
        Phase phase;
        const char* status;
        const char* text;
        std::optional<std::string> skipped;
        std::vector<OptimizationSkippedTask> details;
    };
    // Two reason codes not covered by the scan test, each with its own sentence in the details
    // that follow.
    const std::vector<velmo::cleanup::CleanupSkip> skips = {{"changed", "browser cache", {}},
                                                            {"failed", "pip cache", {}}};
    const std::vector<OptimizationSkippedTask> details = {
        {"browser cache", "Ada file yang berubah sejak discan, jadi nggak dihapus."},
        {"pip cache", "Gagal dibersihin."}};
    // In each result the numbers are bytes cleaned, areas skipped, whether it was cancelled, and
    // files removed. The phase depends on the files removed, not the bytes: 0 bytes with 0 files
    // is failed, while 0 bytes with 2 files is completed. A cancelled run that removed something
    // is also completed and keeps its size in the text.
    const Case cases[] = {
        {false,
         {1500, 0, false, 3, {}},
         Phase::completed,
         "Beres",
         "1.5 kB udah dibersihin",
         std::nullopt,
         {}},
        {true,
         {1500, 2, true, 3, skips},
         Phase::completed,
         "Dibatalkan",
         "Clean Up berhenti aman setelah bersihin 1.5 kB",
         "2 bagian dilewatin biar aman",
         details},
        // Nothing removed is no success, even when the run itself went through.
        {false,
         {0, 2, false, 0, skips},
         Phase::failed,
         "Beres",
         "Nggak ada yang dibersihin",
         "2 bagian dilewatin biar aman",
         details},
        // Only empty files removed: something was cleaned.
        {false, {0, 0, false, 2, {}}, Phase::completed, "Beres", "0 bytes udah dibersihin", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Rig t;
        t.readyToClean();
        t.vm->confirmCleanup();
        // Cancels before the service reports back, so the stopping text has to appear while the
        // run is still open.
        if (c.cancel) {
            t.vm->cancelCleanup();
            EXPECT_TRUE(t.cleanup->cleans[0].token->isCancelled());
            EXPECT_EQ(t.vm->status.get(), "Lagi berhenti dengan aman…");
        }
        // Reports still move the progress after a cancel, because the service may need time to
        // stop.
        t.cleanup->reportClean(0.4, "Lagi hapus…");
        EXPECT_EQ(t.vm->progress, 0.4);
        t.cleanup->finishClean(c.result);
        EXPECT_EQ(t.vm->phase, c.phase);
        // Progress ends at 1.0 for failed and cancelled runs too, although the last report said
        // 0.4.
        EXPECT_EQ(t.vm->progress, 1.0);
        EXPECT_EQ(t.vm->status.get(), c.status);
        EXPECT_EQ(t.vm->resultText.get(), c.text);
        EXPECT_EQ(t.vm->skippedText.get(), c.skipped);
        EXPECT_EQ(t.vm->skippedTaskDetails.get(), c.details);
        EXPECT_TRUE(t.vm->cleanupCategorySummaries.get().empty());
        EXPECT_TRUE(t.vm->selectedCleanupCategories.get().empty());
        EXPECT_FALSE(t.vm->hasCleanupPlan());
        EXPECT_EQ(t.vm->cleanupCancellation(), nullptr);
        // Finishing does not hide the window; that is left to close().
        EXPECT_TRUE(t.vm->isPresented);
    }
}

// close() returns the phase to idle but leaves the status, result and skip count in place. The
// per-item details are not among the texts kept, as the optimize test checks.
TEST_F(Optimizer, CloseHidesTheWindowButKeepsTheLastTexts) {
    readyToClean();
    vm->confirmCleanup();
    cleanup->finishClean({1500, 1, false, 4, {{"active", "thumbnail cache", {"tumblerd"}}}});
    vm->close();
    EXPECT_FALSE(vm->isPresented);
    EXPECT_EQ(vm->phase, Phase::idle);
    EXPECT_EQ(vm->status.get(), "Beres");
    EXPECT_EQ(vm->resultText.get(), "1.5 kB udah dibersihin");
    EXPECT_EQ(vm->skippedText.get(), "1 bagian dilewatin biar aman");
    EXPECT_EQ(vm->operation, Kind::cleanUp);
}

// Builds a view model with an extra callback that is called when the window closes, and records
// whether the plan was still held at that moment.
TEST_F(Optimizer, ClosingTheWindowGivesBackTheMemoryOnceThePlanIsGone) {
    std::vector<bool> planHeldAtRelease;  // one entry per release
    // The callback reads the fixture's vm when it runs, not when it is created, so it sees the
    // view model assigned here. The empty browser source is enough because this test never asks to
    // optimize.
    vm = OptimizerViewModel::make(cleanup, system, std::make_shared<SimByteCountFormatter>(), {},
                                  [&] { planHeldAtRelease.push_back(vm->hasCleanupPlan()); });
    vm->startCleanupScan();
    vm->close();  // refused while the scan runs
    EXPECT_TRUE(planHeldAtRelease.empty());
    cleanup->finishScan(planWith({{CleanupCategory::applicationCaches, 1000}}));
    ASSERT_TRUE(vm->hasCleanupPlan());
    vm->close();  // a plan that was never cleaned
    // One entry, false, proves two things: memory was given back exactly once, and the plan had
    // already been dropped by then.
    EXPECT_EQ(planHeldAtRelease, std::vector<bool>{false});
}

// Follows one system run from the question to the closed window. With no browsers in the Rig, the
// message falls back to the general advice to close them.
TEST_F(Optimizer, OptimizeSystemAsksFirstThenRunsAndReportsItsTasks) {
    vm->startOptimizeSystem();
    EXPECT_TRUE(vm->shouldShowOptimizeConfirmation);
    EXPECT_EQ(vm->optimizeConfirmationMessage.get(),
              "Simpan kerjaanmu dulu. Tutup semua browser biar hasilnya maksimal. Velmo bakal cek lagi sebelum "
              "mulai.");
    EXPECT_TRUE(system->runs.empty());
    // Asking does not open the window; confirming does.
    EXPECT_FALSE(vm->isPresented);

    vm->confirmOptimizeSystem();
    EXPECT_FALSE(vm->shouldShowOptimizeConfirmation);
    EXPECT_TRUE(vm->isPresented);
    EXPECT_EQ(vm->operation, Kind::optimizeSystem);
    EXPECT_EQ(vm->phase, Phase::running);
    EXPECT_EQ(vm->status.get(), "Lagi cek kesehatan komputer ini…");
    ASSERT_EQ(system->runs.size(), 1u);
    vm->cancelCleanup();  // it cannot be cancelled
    EXPECT_EQ(vm->status.get(), "Lagi cek kesehatan komputer ini…");

    system->report(0.5, "Lagi rapihin folder…");
    EXPECT_EQ(vm->progress, 0.5);
    const std::vector<OptimizationSkippedTask> skipped = {{"DNS", "Lagi dipakai."}, {"Spotlight", "Nggak ada."}};
    // The result carries 14 tasks done, 2 skipped, a note and the skip details. The note goes on
    // its own line under the count, and the details are published unchanged.
    system->finish({14, 2, {"Folder Downloads udah dibenerin"}, skipped});
    EXPECT_EQ(vm->phase, Phase::completed);
    EXPECT_EQ(vm->status.get(), "Beres");
    EXPECT_EQ(vm->resultText.get(), "14 perawatan sistem udah beres\nFolder Downloads udah dibenerin");
    EXPECT_EQ(vm->skippedText.get(), "2 tugas dilewatin biar aman");
    EXPECT_EQ(vm->skippedTaskDetails.get(), skipped);

    vm->close();
    // close() empties the details here even though the other texts survive it.
    EXPECT_TRUE(vm->skippedTaskDetails.get().empty());
}

// A scan may start while the question is still open. Confirming afterwards is refused because the
// scan is running, so the two operations do not overlap.
TEST_F(Optimizer, ConfirmingOptimizeSystemAfterAScanBeganStartsNothing) {
    vm->startOptimizeSystem();
    vm->startCleanupScan();
    vm->confirmOptimizeSystem();
    EXPECT_TRUE(system->runs.empty());
    EXPECT_EQ(vm->operation, Kind::cleanUp);
    EXPECT_TRUE(vm->shouldShowOptimizeConfirmation);  // the window's cancel clears it
}

TEST_F(Optimizer, TheConfirmationNamesTheRunningBrowsers) {
    // Set after the view model was built, which works because the list is read when the question
    // is raised. The names appear in the order given here, joined by commas.
    browsers = {"Safari", "Firefox"};
    vm->startOptimizeSystem();
    EXPECT_EQ(vm->optimizeConfirmationMessage.get(),
              "Simpan kerjaanmu, lalu tutup browser ini: Safari, Firefox. Yang masih aktif bakal dilewatin biar "
              "aman.");
}

// Starting again from readyToClean takes the old plan away at once, so it can no longer be
// cleaned, while its summaries and ticks stay visible until the new result replaces them.
TEST_F(Optimizer, ANewScanDropsTheWaitingPlanButKeepsItsChoicesOnScreenUntilItEnds) {
    readyToClean();
    const auto firstToken = vm->cleanupCancellation();
    const auto summaries = vm->cleanupCategorySummaries.get();
    vm->startCleanupScan();
    EXPECT_FALSE(vm->hasCleanupPlan());
    // Each scan has its own token, so cancelling the first one cannot stop the second.
    EXPECT_NE(vm->cleanupCancellation(), firstToken);
    EXPECT_EQ(vm->cleanupCategorySummaries.get(), summaries);
    EXPECT_EQ(vm->selectedCleanupCategories.get(), Categories{CleanupCategory::applicationCaches});
    EXPECT_EQ(vm->resultText.get(), std::nullopt);

    cleanup->finishScan(planWith({{CleanupCategory::browserCaches, 42}}));
    // The selection is worked out afresh from the new plan: application caches, ticked before, are
    // not in it and drop out.
    EXPECT_EQ(vm->selectedCleanupCategories.get(), Categories{CleanupCategory::browserCaches});
    EXPECT_EQ(vm->resultText.get(), "42 bytes siap dibersihin");
}

TEST_F(Optimizer, ACompletionAfterTheViewModelWentDoesNothing) {
    vm->startCleanupScan();
    // A weak pointer can observe the end of the view model without delaying it.
    std::weak_ptr<OptimizerViewModel> weak = vm;
    cleanup->scans[0].progress = nullptr;  // the service's hold on a finished run's reports
    vm.reset();
    // The completion callback is still stored in the recorded scan at this point, so expiry shows
    // that it does not own the view model.
    EXPECT_TRUE(weak.expired());
    cleanup->finishScan(planWith({{CleanupCategory::trash, 1}}));  // must not reach the gone view model
}

// Counts below 1 give no text at all. The nouns "areas" and "tasks" are translated to "bagian" and
// "tugas", and an unknown noun such as "files" passes through unchanged.
TEST(OptimizerSkipText, CountsFromOneAndNamesTheNoun) {
    EXPECT_EQ(skipText(0, "areas"), std::nullopt);
    EXPECT_EQ(skipText(-1, "tasks"), std::nullopt);
    EXPECT_EQ(skipText(1, "areas"), "1 bagian dilewatin biar aman");
    EXPECT_EQ(skipText(16, "tasks"), "16 tugas dilewatin biar aman");
    EXPECT_EQ(skipText(2, "files"), "2 files dilewatin biar aman");
}

// Two features over one view model differ in id, title and operation. cleanup() on a feature
// closes the shared window unless a run is under way.
TEST_F(Optimizer, TheFeaturesShareTheViewModelAndCloseItOnlyWhenIdle) {
    const OptimizerFeature cleanUp(Kind::cleanUp, vm);
    const OptimizerFeature optimize(Kind::optimizeSystem, vm);
    EXPECT_EQ(cleanUp.id(), "optimizer-clean-up");
    EXPECT_EQ(cleanUp.title(), "Clean Up");
    EXPECT_EQ(optimize.id(), "optimizer-system");
    EXPECT_EQ(optimize.title(), "Optimize System");
    EXPECT_EQ(optimize.category(), velmo::FeatureCategory::system);
    EXPECT_TRUE(optimize.requiredPermissions().empty());

    OptimizerFeature feature(Kind::cleanUp, vm);
    vm->startCleanupScan();
    feature.cleanup();
    EXPECT_TRUE(vm->isPresented);
    EXPECT_FALSE(vm->cleanupCancellation()->isCancelled());  // a run under way is left alone
    cleanup->finishScan(planWith({{CleanupCategory::trash, 1}}));
    // The phase is readyToClean here, not idle: a waiting plan does not keep the window open, only
    // a run does.
    feature.cleanup();
    EXPECT_FALSE(vm->isPresented);
}

// Browsers are looked for in two places, the identifiers of running applications and the process
// table, and the result is one list without duplicates.
TEST(OptimizerBrowserPreflight, NamesRunningBrowsersInTableOrderByIdentifierOrProcess) {
    struct Case {
        const char* name;
        std::vector<std::string> identifiers;
        std::set<std::string> processes;
        std::vector<std::string> expected;
    };
    // The expected names keep the preflight's own order, so Safari precedes Firefox although
    // Firefox is listed first. An identifier matches exactly or when a dot follows it:
    // com.google.Chrome.canary counts as Google Chrome, but com.brave.BrowserX does not count as
    // Brave. Firefox found both ways is named once.
    const Case cases[] = {
        {"nothing runs", {"com.example.Editor"}, {}, {}},
        {"Firefox launched before Safari",
         {"org.mozilla.firefox", "com.apple.Safari"},
         {},
         {"Safari", "Firefox"}},
        {"a child identifier counts, a longer name does not",
         {"com.google.Chrome.canary", "com.brave.BrowserX", "com.apple.SafariTechnologyPreview"},
         {},
         {"Safari Technology Preview", "Google Chrome"}},
        {"firefox-esr in the process table", {}, {"firefox-esr"}, {"Firefox"}},
        {"Debian's Chromium beside Chrome",
         {},
         {"firefox", "chromium", "chrome"},
         {"Google Chrome", "Chromium", "Firefox"}},
        {"both ways, named once",
         {"org.mozilla.firefox"},
         {"firefox", "msedge", "brave"},
         {"Microsoft Edge", "Brave", "Firefox"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimWorkspace workspace;
        std::vector<velmo::platform::RunningApplication> running;
        // Gives each simulated application a process id of its own.
        int pid = 100;
        for (const auto& id : c.identifiers) running.emplace_back(id, id, pid++);
        workspace.setRunningApplications(running);
        SimProcessTable processes;
        processes.setRunning(c.processes);
        EXPECT_EQ(OptimizerBrowserPreflight::runningBrowserNames(workspace, processes), c.expected);
    }
}
