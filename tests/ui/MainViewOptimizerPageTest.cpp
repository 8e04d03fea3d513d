// The Optimizer page over the runtime's own optimizer and Clean Uninstall (the real services on a
// temporary home): its rows, and what each of its three buttons brings up.
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "MainViewFixture.h"
#include "ui/CleanUninstallView.h"
#include "ui/ElidedLabel.h"
#include "ui/OptimizerProgressView.h"
#include "ui/WindowModalSheet.h"

using namespace velmo;
using optimizer::OptimizerOperationKind;
using optimizer::OptimizerPhase;

namespace {

// Both view models are taken from the runtime rather than from the page, so a test can press a row
// and then read the state that the press should have changed behind the view.
struct OptimizerPage : testkit::MainViewFixture {
    std::shared_ptr<optimizer::OptimizerViewModel> optimizer;
    std::shared_ptr<optimizer::CleanUninstallViewModel> cleanUninstall;

    // The order matters: the base builds the runtime and the actions, makeView() hands both to the
    // view, and the view models are fetched last from that same runtime.
    void SetUp() override {
        MainViewFixture::SetUp();
        makeView();
        optimizer = runtime->optimizer();
        cleanUninstall = runtime->cleanUninstallFeature()->viewModel();
    }
    // A test may end in the middle of a scan or while the application list is still loading. The
    // wait has to come before the base teardown, which takes the view away while those services
    // could still report to it.
    void TearDown() override {
        // The services' last reports arrive before the runtime goes.
        sim.mainLoop->runUntil([&] { return !optimizer->isBusy() && !cleanUninstall->isLoading(); },
                               std::chrono::seconds(120));
        MainViewFixture::TearDown();
    }
    QScrollArea* page() const { return view->page(SidebarDestination::optimizer); }
    // The button is looked up inside the named row because the rows share the object name
    // "rowButton"; a search from the page would not tell them apart. Events are processed
    // afterwards so that the alert or sheet is settled when the caller looks at it, but the
    // simulated main loop is not run, so a started service has not reported yet.
    void press(const char* row) {
        page()->findChild<QWidget*>(row)->findChild<QPushButton*>("rowButton")->click();
        QApplication::processEvents();
    }
    // A failed assertion here leaves this helper and not the calling test, which goes on with its
    // own checks. The button is found by its visible text, and a text that no button carries fails
    // with that text as the message.
    void pressInAlert(const QString& text) {
        ASSERT_NE(view->presentedAlert(), nullptr);
        for (auto* button : view->presentedAlert()->buttons())
            if (button->text() == text) {
                button->click();
                QApplication::processEvents();
                // Return straight after the click: pressing the button can take the alert down, so
                // its buttons are not looked at again.
                return;
            }
        FAIL() << text.toStdString();
    }
};

}  // namespace

TEST_F(OptimizerPage, TwoSectionsOfActionRowsNoneDestructive) {
    EXPECT_EQ(page()->findChild<QLabel*>("pageTitle")->text(), "Optimizer");
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    for (auto* section : page()->findChildren<QWidget*>("section")) {
        // The section starts with an empty list of rows, which the inner loop fills through
        // sections.back().
        sections.push_back({section->findChild<QLabel*>("sectionHeader")->text().toStdString(), {}});
        for (auto* text : section->findChildren<QWidget*>("rowText")) {
            // "rowText" holds the title and the detail, while the button is its sibling, so the
            // search goes up to the parent they share.
            auto* push = text->parentWidget()->findChild<QPushButton*>("rowButton");
            ASSERT_NE(push, nullptr);
            // Qt gives an invalid QVariant for a property that was not set, so a button with
            // whatever role fails here, not just a destructive one.
            EXPECT_FALSE(push->property("buttonRole").isValid());
            sections.back().second.push_back(
                text->findChild<QLabel*>("rowTitle")->text().toStdString() + "|" +
                text->findChild<ElidedLabel*>("rowDetail")->text().toStdString() + "|" +
                push->text().toStdString());
        }
        // Dividers stand between rows: two rows have one divider, and the single row of
        // "Applications" has none, so 0 + 1 matches its size of 1.
        EXPECT_EQ(section->findChildren<QWidget*>("rowDivider").size() + 1, sections.back().second.size());
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"System",
         {"Clean Up|Bersihin komputer ini biar storage lega.|Clean Up",
          "Optimize System|Cek & rawat komputer ini biar tetep optimal.|Optimize"}},
        {"Applications", {"Clean Uninstall|Hapus aplikasi sampe bersih.|Choose App"}},
    };
    // Comparing the nested vectors checks the order of sections and rows as well as their texts;
    // an extra or missing row fails too.
    EXPECT_EQ(sections, expected);
}

TEST_F(OptimizerPage, OptimizeNamesTheRunningBrowsersAndCancelLeavesTheOptimizerIdle) {
    // Running browsers are found in two places: identifiers go to the simulated workspace and
    // processes to the simulated process table.
    struct Case {
        std::vector<std::string> identifiers;
        std::set<std::string> processes;
        std::string message;
    };
    // In the first case Chrome is known by its application identifier and Firefox by its process
    // name, and the message names both in one list. In the second case both sources are empty, so
    // the general advice to close all browsers takes the place of the list.
    const Case cases[] = {
        {{"com.google.Chrome"},
         {"firefox"},
         "Simpan kerjaanmu, lalu tutup browser ini: Google Chrome, Firefox. Yang masih aktif bakal dilewatin "
         "biar aman."},
        {{},
         {},
         "Simpan kerjaanmu dulu. Tutup semua browser biar hasilnya maksimal. Velmo bakal cek lagi sebelum "
         "mulai."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<platform::RunningApplication> running;
        for (const auto& id : c.identifiers) running.emplace_back(id, id, 100);
        // Both sources are replaced in each round, and before the press, since the message is
        // checked as soon as the alert is up. The second round therefore finds neither Chrome nor
        // Firefox left over from the first.
        sim.workspace->setRunningApplications(running);
        sim.processTable->setRunning(c.processes);

        press("optimizeSystemRow");
        ASSERT_NE(view->presentedAlert(), nullptr);
        EXPECT_EQ(view->presentedAlert()->text(), "Sebelum Optimize System");
        EXPECT_EQ(view->presentedAlert()->informativeText().toStdString(), c.message);
        pressInAlert("Cancel");
        // Cancel must leave no trace, because the next round presses the same row again and
        // expects a fresh confirmation: the alert is gone, the flag is lowered, and neither the
        // phase nor the sheet has moved.
        EXPECT_EQ(view->presentedAlert(), nullptr);
        EXPECT_FALSE(optimizer->shouldShowOptimizeConfirmation);
        EXPECT_EQ(optimizer->phase, OptimizerPhase::idle);
        EXPECT_FALSE(optimizer->isPresented);
        EXPECT_EQ(view->optimizerSheet()->dialog(), nullptr);
    }
}

TEST_F(OptimizerPage, CleanUpOpensTheProgressSheetAndASecondRequestWhileItScansChangesNothing) {
    press("cleanUpRow");
    EXPECT_EQ(optimizer->operation, OptimizerOperationKind::cleanUp);
    // The simulated main loop has not run since the press, so the scan is still at its beginning
    // and its first status text can be checked.
    EXPECT_EQ(optimizer->phase, OptimizerPhase::scanning);
    EXPECT_EQ(optimizer->status.get(), "Lagi nyari sampah…");
    ASSERT_NE(view->optimizerSheet()->dialog(), nullptr);
    EXPECT_NE(view->optimizerSheet()->dialog()->findChild<OptimizerProgressView*>(), nullptr);

    // The status menu still reaches the view model while the sheet covers the page.
    const auto token = optimizer->cleanupCancellation();
    optimizer->startCleanupScan();
    optimizer->startOptimizeSystem();
    // An unchanged token shows that the running scan was not replaced by a new one, and the
    // lowered flag that Optimize System did not even get as far as asking.
    EXPECT_EQ(optimizer->cleanupCancellation(), token);
    EXPECT_FALSE(optimizer->shouldShowOptimizeConfirmation);
    EXPECT_EQ(optimizer->phase, OptimizerPhase::scanning);
}

TEST_F(OptimizerPage, ChooseAppOpensTheCleanUninstallSheetAtOnce) {
    press("cleanUninstallRow");
    // No main loop runs between the press and these checks, so the sheet has to be up before the
    // list of applications is complete. TearDown waits for that loading to end.
    EXPECT_TRUE(cleanUninstall->isPresented);
    ASSERT_NE(view->cleanUninstallSheet()->dialog(), nullptr);
    EXPECT_TRUE(view->cleanUninstallSheet()->dialog()->isVisible());
    EXPECT_NE(view->cleanUninstallSheet()->dialog()->findChild<CleanUninstallView*>(), nullptr);
}
