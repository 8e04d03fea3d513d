// The optimizer's progress window on Qt's offscreen platform, over the view model on fake services.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "PlainTextLabels.h"
#include "optimizer/OptimizerViewModel.h"
#include "platform/sim/SimByteCountFormatter.h"
#include "testkit/FakeOptimizerServices.h"
#include "testkit/QtApp.h"
#include "ui/OptimizerProgressView.h"
#include "ui/UiTheme.h"

using namespace velmo;
using optimizer::OptimizationSkippedTask;
using optimizer::OptimizerPhase;
using cleanup::CleanupCategory;
using Texts = std::vector<std::string>;

namespace {

// Runs the real view model and view over fake services. A run stays in progress until the test
// reports on it or finishes it, so every stage of the window can be checked in turn. The loop is
// declared first because both fakes take it.
struct ProgressView : ::testing::Test {
    std::shared_ptr<platform::sim::SimMainLoop> loop = std::make_shared<platform::sim::SimMainLoop>();
    std::shared_ptr<testkit::FakeCleanupService> cleanup = std::make_shared<testkit::FakeCleanupService>(loop);
    std::shared_ptr<testkit::FakeSystemOptimizer> system = std::make_shared<testkit::FakeSystemOptimizer>(loop);
    std::shared_ptr<optimizer::OptimizerViewModel> vm;
    std::unique_ptr<OptimizerProgressView> view;

    // The application has to exist before the view is built. The view is shown straight away, so
    // each test starts from the idle window and watches it follow the view model.
    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        vm = optimizer::OptimizerViewModel::make(cleanup, system,
                                                 std::make_shared<platform::sim::SimByteCountFormatter>(),
                                                 [] { return std::vector<std::string>{}; });
        view = std::make_unique<OptimizerProgressView>(vm, std::make_shared<platform::sim::SimByteCountFormatter>());
        view->show();
    }
    // The view goes first, while the view model and the fakes behind it still exist.
    void TearDown() override {
        view.reset();
        cleanup->forgetRuns();
        system->forgetRuns();
    }

    // Collects the visible buttons only, so comparing the whole list also proves that no other
    // button is offered.
    Texts buttons() const {
        Texts texts;
        for (auto* button : view->visibleButtons()) texts.push_back(button->text().toStdString());
        return texts;
    }
    std::string defaultButton() const {
        for (auto* button : view->visibleButtons())
            if (button->isDefault()) return button->text().toStdString();
        return "<none>";
    }
    // The checklist's rows as "title|size|ticked", top to bottom, the titles as the boxes show them.
    Texts rows() const {
        // Pairs each row's height in the window with its text, so that sorting gives the order on
        // screen and not the order of the categories. Positions are only meaningful after
        // layOut().
        std::vector<std::pair<int, std::string>> found;
        for (const auto category : cleanup::allCleanupCategories) {
            QCheckBox* box = view->checkBox(category);
            // A category without a box is left out, so an empty plan gives an empty list.
            if (!box) continue;
            // value(0) gives null when the row has no label, and the size then reads "?" instead
            // of crashing.
            auto* bytes = box->parentWidget()->findChildren<QLabel*>().value(0);
            // Mapping to the view puts all boxes into one coordinate system, even though each may
            // sit in its own parent.
            found.emplace_back(box->mapTo(view.get(), QPoint()).y(),
                               testkit::shownMnemonicText(box->text()).toStdString() + "|" +
                                   (bytes ? bytes->text().toStdString() : "?") + "|" +
                                   (box->isChecked() ? "x" : " "));
        }
        std::sort(found.begin(), found.end());
        Texts texts;
        for (const auto& [y, text] : found) texts.push_back(text);
        return texts;
    }
    // Resizes the window to its content and lets Qt deliver the pending layout events, so that
    // sizes and positions are current when they are read.
    void layOut() const {
        view->adjustSize();
        QApplication::processEvents();
    }
    // True only when the busy block is on and the outcome block is off, so both showing together
    // counts as not busy. isHidden() looks at each block's own state and not at its parents'.
    bool busyShown() const { return !view->busyBlock()->isHidden() && view->outcomeBlock()->isHidden(); }
    // Takes every label in the list, bullets included, so each skipped entry gives two lines: "•"
    // and its text.
    Texts skippedLines() const {
        Texts lines;
        for (auto* label : view->skippedList()->findChildren<QLabel*>())
            lines.push_back(label->text().toStdString());
        return lines;
    }
    // Takes the window to the checklist by starting a scan and finishing it at once with the given
    // plan. The layout pass at the end is what lets rows() sort by position.
    void readyWith(cleanup::CleanupPlan plan) {
        vm->startCleanupScan();
        cleanup->finishScan(std::move(plan));
        layOut();
    }
};

}  // namespace

TEST_F(ProgressView, AScanShowsTheBarTheStatusWithItsPercentageTheWaitNoteAndCancel) {
    vm->startCleanupScan();
    EXPECT_EQ(view->titleLabel()->text(), "Clean Up");
    EXPECT_TRUE(busyShown());
    EXPECT_EQ(view->waitNoteLabel()->text(), "Tunggu bentar, jangan dipake dulu biar prosesnya mulus.");
    EXPECT_EQ(view->statusLabel()->text(), "Lagi nyari sampah… 0%");
    EXPECT_EQ(view->progressBar()->width(), 300);
    EXPECT_EQ(view->width(), 460);
    EXPECT_GE(view->height(), 220);
    EXPECT_EQ(buttons(), Texts{"Cancel"});
    // Cancel is visible but not the default, so Enter does not stop a running scan.
    EXPECT_EQ(defaultButton(), "<none>");

    // Each report replaces the whole line. The percentage rounds to the nearest whole number with
    // halves going up: 12.5 gives 13, 99.4 gives 99 and 99.5 gives 100.
    const std::tuple<double, std::string, const char*> reports[] = {
        {0.125, "Lagi cek Trash…", "Lagi cek Trash… 13%"},
        {0.994, "x", "x 99%"},
        {0.995, "x", "x 100%"},
        {0.5, "", " 50%"},  // an empty status keeps its space
    };
    for (const auto& [fraction, status, line] : reports) {
        cleanup->reportScan(fraction, status);
        EXPECT_EQ(view->statusLabel()->text().toStdString(), line);
    }
    // The last report was 0.5, so the bar must stand at half its range.
    EXPECT_EQ(view->progressBar()->value(), view->progressBar()->maximum() / 2);

    // Cancelling only raises the flag. The fake has not ended the scan, so the window stays on the
    // status line and keeps the last reported 50% beside the new text.
    view->cancelButton()->click();
    EXPECT_TRUE(vm->cleanupCancellation()->isCancelled());
    EXPECT_EQ(view->statusLabel()->text(), "Lagi berhenti dengan aman… 50%");
}

TEST_F(ProgressView, TheChecklistNamesEveryCategoryWithItsSizeAndCleanUpFollowsTheTicks) {
    readyWith(testkit::planWith({{CleanupCategory::applicationCaches, 1000},
                                 {CleanupCategory::browserCaches, 2000},
                                 {CleanupCategory::creativeCaches, 3000},
                                 {CleanupCategory::developerCaches, 4000},
                                 {CleanupCategory::packageManagerCaches, 5000},
                                 {CleanupCategory::temporaryAndLogs, 600},
                                 {CleanupCategory::trash, 7'000'000}},
                                {{"timeout", "Steam shader cache", {}}, {"unreadable", "IDE cache", {}}}));
    EXPECT_FALSE(busyShown());
    // The developer, package manager and trash rows start unticked. The "&" in the title for
    // temporary files must appear as a character, although Qt buttons normally read it as a
    // shortcut mark.
    EXPECT_EQ(rows(), (Texts{"Cache aplikasi|1.0 kB|x", "Cache browser|2.0 kB|x", "Cache aplikasi kreatif|3.0 kB|x",
                             "Cache developer|4.0 kB| ", "Cache package manager|5.0 kB| ",
                             "File sementara & log lama|600 bytes|x", "Trash (hapus permanen)|7.0 MB| "}));
    EXPECT_EQ(view->checklistNoteLabel()->text(), "Cache developer, package manager, dan Trash nggak dipilih otomatis.");
    // Only ticked categories count: 1000 + 2000 + 3000 + 600 = 6600 bytes, shown as 6.6 kB in
    // decimal units.
    EXPECT_EQ(view->resultLabel()->text(), "6.6 kB siap dibersihin");
    EXPECT_EQ(view->resultLabel()->font(), UiTheme::font(UiTheme::TextStyle::title3, UiTheme::Weight::semibold));
    EXPECT_FALSE(view->symbolLabel()->property("failed").toBool());
    EXPECT_EQ(view->skippedLabel()->text(), "2 bagian dilewatin biar aman");
    EXPECT_EQ(buttons(), (Texts{"Close", "Clean Up"}));
    EXPECT_EQ(defaultButton(), "Clean Up");
    EXPECT_TRUE(view->cleanUpButton()->isEnabled());

    // A tick goes through the view model, and the size line follows at once.
    view->checkBox(CleanupCategory::trash)->click();
    EXPECT_TRUE(vm->selectedCleanupCategories.get().contains(CleanupCategory::trash));
    // 6600 + 7,000,000 = 7,006,600 bytes, which one decimal shows as 7.0 MB.
    EXPECT_EQ(view->resultLabel()->text(), "7.0 MB siap dibersihin");
    // Unticks the four categories that were on from the start. Trash alone remains, which is still
    // enough to keep Clean Up enabled.
    for (const auto category : {CleanupCategory::applicationCaches, CleanupCategory::browserCaches,
                                CleanupCategory::creativeCaches, CleanupCategory::temporaryAndLogs})
        view->checkBox(category)->click();
    EXPECT_TRUE(view->cleanUpButton()->isEnabled());
    // Removes the last tick: with an empty selection the button goes off and the total falls to
    // zero.
    view->checkBox(CleanupCategory::trash)->click();
    EXPECT_TRUE(vm->selectedCleanupCategories.get().empty());
    EXPECT_FALSE(view->cleanUpButton()->isEnabled());
    EXPECT_EQ(view->resultLabel()->text(), "0 bytes siap dibersihin");
    view->checkBox(CleanupCategory::developerCaches)->click();
    // Fatal, because clicking a disabled button does nothing and cleans[0] below would not exist.
    ASSERT_TRUE(view->cleanUpButton()->isEnabled());

    view->cleanUpButton()->click();
    ASSERT_EQ(cleanup->cleans.size(), 1u);
    // Just the one ticked category may reach the service, whatever else the plan contained.
    EXPECT_EQ(cleanup->cleans[0].categories, std::set<CleanupCategory>{CleanupCategory::developerCaches});
    EXPECT_TRUE(busyShown());
    EXPECT_EQ(view->statusLabel()->text(), "Lagi bersih-bersih… 0%");
    EXPECT_EQ(buttons(), Texts{"Cancel"});
}

// A plan without categories still counts as a finished scan: the checklist block stays, but it
// holds no boxes, so nothing can be selected and Clean Up cannot be enabled.
TEST_F(ProgressView, AnEmptyPlanShowsOnlyTheChecklistNoteAndCleanUpStaysOff) {
    readyWith({});
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(view->checklist()->isHidden());
    EXPECT_FALSE(view->checklistNoteLabel()->isHidden());
    EXPECT_EQ(view->resultLabel()->text(), "0 bytes siap dibersihin");
    EXPECT_TRUE(view->skippedLabel()->isHidden());
    EXPECT_EQ(buttons(), (Texts{"Close", "Clean Up"}));
    EXPECT_FALSE(view->cleanUpButton()->isEnabled());
}

TEST_F(ProgressView, OptimizeSystemOffersNoButtonUntilItEndsThenListsTheSkippedTasks) {
    vm->startOptimizeSystem();
    // The run begins after the confirmation, so the busy state is checked only from here on.
    vm->confirmOptimizeSystem();
    EXPECT_EQ(view->titleLabel()->text(), "Optimize System");
    EXPECT_TRUE(busyShown());
    EXPECT_EQ(view->statusLabel()->text(), "Lagi cek kesehatan komputer ini… 0%");
    // Unlike a scan or a clean-up, this run offers no Cancel.
    EXPECT_TRUE(buttons().empty());

    system->finish({14, 2, {"Folder Downloads dibenerin"},
                    {{"DNS", "Lagi dipakai aplikasi lain."}, {"Spotlight", "Nggak tersedia di sistem ini."}}});
    layOut();
    EXPECT_FALSE(busyShown());
    // The count of finished tasks makes the first line, and each note from the run follows on a
    // line of its own.
    EXPECT_EQ(view->resultLabel()->text(), "14 perawatan sistem udah beres\nFolder Downloads dibenerin");
    // This result uses the plain body font, where the checklist's size line uses the larger
    // semibold one.
    EXPECT_EQ(view->resultLabel()->font(), UiTheme::font(UiTheme::TextStyle::body, UiTheme::Weight::regular));
    EXPECT_TRUE(view->checklist()->isHidden());
    EXPECT_EQ(view->skippedLabel()->text(), "2 tugas dilewatin biar aman");
    ASSERT_FALSE(view->skippedList()->isHidden());
    Texts lines;
    for (auto* label : view->skippedList()->findChildren<QLabel*>()) lines.push_back(label->text().toStdString());
    // Each skipped task is written as its name, a colon and the reason, after a bullet label.
    EXPECT_EQ(lines, (Texts{"•", "DNS: Lagi dipakai aplikasi lain.", "•", "Spotlight: Nggak tersedia di sistem ini."}));
    EXPECT_EQ(buttons(), Texts{"Close"});
    EXPECT_EQ(defaultButton(), "Close");

    // Closing ends the presentation in the view model and also hides the skipped list, so its
    // lines do not linger in the window.
    view->closeButton()->click();
    EXPECT_FALSE(vm->isPresented);
    EXPECT_TRUE(view->skippedList()->isHidden());
}

TEST_F(ProgressView, AFinishedCleanUpShowsTheCheckTheResultAndCloseOnly) {
    readyWith(testkit::planWith({{CleanupCategory::applicationCaches, 1000}}));
    vm->confirmCleanup();
    // The run reports 1500 bytes although the plan held 1000, so the expected 1.5 kB can only come
    // from the result and not from the plan's estimate.
    cleanup->finishClean({1500, 0, false, 3, {}});
    layOut();
    EXPECT_FALSE(view->symbolLabel()->isHidden());
    EXPECT_FALSE(view->symbolLabel()->property("failed").toBool());
    EXPECT_EQ(view->resultLabel()->text(), "1.5 kB udah dibersihin");
    EXPECT_TRUE(view->checklist()->isHidden());
    EXPECT_TRUE(view->skippedLabel()->isHidden());
    EXPECT_TRUE(view->skippedList()->isHidden());
    EXPECT_EQ(buttons(), Texts{"Close"});
}

TEST_F(ProgressView, CleanUpNamesWhatItLeftOutAndARunThatRemovedNothingShowsTheTriangle) {
    // The skipped entry names a running program, and that name has to end up in the sentence shown
    // to the user.
    readyWith(testkit::planWith({{CleanupCategory::applicationCaches, 1000}},
                                {{"active", "thumbnail cache", {"tumblerd"}}}));
    EXPECT_EQ(view->skippedLabel()->text(), "1 bagian dilewatin biar aman");
    ASSERT_FALSE(view->skippedList()->isHidden());
    EXPECT_EQ(skippedLines(), (Texts{"•", "thumbnail cache: tumblerd lagi jalan, jadi dibiarin."}));

    vm->confirmCleanup();
    // Nothing was removed, and the result carries its own two skipped entries, one of them the
    // same as in the plan.
    cleanup->finishClean(
        {0,
         2,
         false,
         0,
         {{"active", "thumbnail cache", {"tumblerd"}}, {"changed", "application cache", {}}}});
    layOut();
    // The symbol's "failed" property tells the triangle from the check without comparing pixels.
    EXPECT_TRUE(view->symbolLabel()->property("failed").toBool());
    EXPECT_EQ(view->resultLabel()->text(), "Nggak ada yang dibersihin");
    // The result's entries replace the plan's. Had they been added, the count would be 1 + 2 = 3.
    EXPECT_EQ(view->skippedLabel()->text(), "2 bagian dilewatin biar aman");
    EXPECT_EQ(skippedLines(),
              (Texts{"•", "thumbnail cache: tumblerd lagi jalan, jadi dibiarin.", "•",
                     "application cache: Ada file yang berubah sejak discan, jadi nggak dihapus."}));
    EXPECT_EQ(buttons(), Texts{"Close"});
}

// Nothing is started here, so the first checks see the window as SetUp leaves it.
TEST_F(ProgressView, IdleShowsTheCheckAndCloseAndFailedTheTriangle) {
    EXPECT_FALSE(busyShown());
    EXPECT_FALSE(view->symbolLabel()->pixmap().isNull());
    EXPECT_FALSE(view->symbolLabel()->property("failed").toBool());
    EXPECT_TRUE(view->resultLabel()->isHidden());
    EXPECT_EQ(buttons(), Texts{"Close"});

    // Sets the phase directly, without a failing service, to check that the view follows the phase
    // alone.
    vm->phase = OptimizerPhase::failed;
    EXPECT_TRUE(view->symbolLabel()->property("failed").toBool());
    EXPECT_EQ(buttons(), Texts{"Close"});
}

// Needs neither the fixture nor a QApplication, since both helpers are called on the class and
// only produce text.
TEST(ProgressViewTexts, PercentagesRoundHalvesUpAndCategoriesHaveTheirTitles) {
    EXPECT_EQ(OptimizerProgressView::progressLine("a", 0.125), "a 13%");
    EXPECT_EQ(OptimizerProgressView::progressLine("a", 0.994), "a 99%");
    EXPECT_EQ(OptimizerProgressView::progressLine("a", 0.995), "a 100%");
    // An empty status still gets the separating space, so the result begins with a blank.
    EXPECT_EQ(OptimizerProgressView::progressLine("", 0.0), " 0%");
    EXPECT_EQ(OptimizerProgressView::categoryTitle(CleanupCategory::temporaryAndLogs), "File sementara & log lama");
}
