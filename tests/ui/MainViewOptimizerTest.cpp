// The main window's two optimizer modals over the runtime's own optimizer (the real services on a
// temporary home): the confirmation before Optimize System and the progress window's sheet.
#include <QKeyEvent>
#include <QPushButton>

#include "MainViewFixture.h"
#include "ui/OptimizerProgressView.h"
#include "ui/WindowModalSheet.h"

using namespace velmo;
using optimizer::OptimizerOperationKind;
using optimizer::OptimizerPhase;

namespace {

struct OptimizerModals : testkit::MainViewFixture {
    std::shared_ptr<optimizer::OptimizerViewModel> vm;

    // The view model is taken from the view's models and then compared with the runtime's. The
    // tests call it directly, so it has to be the same object that the window watches.
    void SetUp() override {
        MainViewFixture::SetUp();
        makeView();
        vm = models().optimizerViewModel;
        ASSERT_EQ(vm, runtime->optimizer());
    }
    // The predicate reads vm, and a scan or run may still be going when a test ends, so the wait
    // comes before the base teardown.
    void TearDown() override {
        // Let the services' last reports arrive before the runtime goes.
        sim.mainLoop->runUntil([&] { return !vm->isBusy(); }, std::chrono::seconds(120));
        MainViewFixture::TearDown();
    }
    // alert() and sheet() ask the view anew at each call, because both windows come and go during
    // a test and a kept pointer could outlive its window.
    QMessageBox* alert() const { return view->presentedAlert(); }
    SheetDialog* sheet() const { return view->optimizerSheet()->dialog(); }
    void press(const QString& text) {
        ASSERT_NE(alert(), nullptr);
        for (auto* button : alert()->buttons())
            if (button->text() == text) {
                button->click();
                QApplication::processEvents();
                return;
            }
        FAIL() << text.toStdString();
    }
    // The key event goes straight to the dialog, so the test does not depend on which window has
    // the keyboard focus.
    void escape() {
        ASSERT_NE(sheet(), nullptr);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(sheet(), &key);
        QApplication::processEvents();
    }
    // Two loops are involved: the simulated main loop delivers the services' reports, and Qt's
    // events then let the widgets catch up. The result is false when the optimizer is still busy
    // at the time limit, so callers assert it.
    bool settle() {
        const bool done = sim.mainLoop->runUntil([&] { return !vm->isBusy(); }, std::chrono::seconds(120));
        QApplication::processEvents();
        return done;
    }
};

}  // namespace

TEST_F(OptimizerModals, TheConfirmationNamesTheStepAndCancelEndsIt) {
    vm->startOptimizeSystem();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(view->presentedBindingName(), "optimizeConfirmationBinding");
    EXPECT_EQ(alert()->text(), "Sebelum Optimize System");
    // The text is compared with the view model's message and not with a literal, since its wording
    // depends on the browsers that are running.
    EXPECT_EQ(alert()->informativeText().toStdString(), vm->optimizeConfirmationMessage.get());
    ASSERT_EQ(alert()->buttons().size(), 2);
    // The default button answers Enter and the escape button answers Escape, so the keyboard alone
    // can go on or back out.
    EXPECT_EQ(alert()->defaultButton()->text(), "Continue");
    EXPECT_EQ(alert()->escapeButton()->property("text").toString(), "Cancel");
    press("Cancel");
    EXPECT_FALSE(vm->shouldShowOptimizeConfirmation);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(OptimizerModals, ContinueOpensTheSheetWhichOffersNoWayOutUntilTheRunEnds) {
    vm->startOptimizeSystem();
    press("Continue");
    EXPECT_EQ(alert(), nullptr);
    EXPECT_FALSE(vm->shouldShowOptimizeConfirmation);
    EXPECT_EQ(vm->operation, OptimizerOperationKind::optimizeSystem);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);
    auto* window = sheet()->findChild<OptimizerProgressView*>();
    ASSERT_NE(window, nullptr);
    // While the run is going the window offers no button, and the two dismissals tried below, the
    // Escape key and a direct reject(), are refused as well.
    EXPECT_TRUE(window->visibleButtons().empty());

    // The run reports only through the simulated main loop, so it is still busy here.
    ASSERT_TRUE(vm->isBusy());
    escape();
    sheet()->reject();
    EXPECT_TRUE(vm->isPresented);
    ASSERT_NE(sheet(), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(vm->phase, OptimizerPhase::completed);
    ASSERT_NE(sheet(), nullptr);
    // The progress view is looked up again after the run instead of trusting the pointer from
    // before it. By now it shows one button, and pressing it closes the sheet.
    window = sheet()->findChild<OptimizerProgressView*>();
    ASSERT_EQ(window->visibleButtons().size(), 1u);
    window->visibleButtons()[0]->click();
    QApplication::processEvents();
    EXPECT_FALSE(vm->isPresented);
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(OptimizerModals, ContinueStartsNothingOnceTheOptimizerIsBusyAndTheSheetStaysWhileItIs) {
    vm->startOptimizeSystem();
    ASSERT_NE(alert(), nullptr);
    vm->startCleanupScan();  // from the status menu, while the confirmation is up
    ASSERT_NE(sheet(), nullptr);
    // The confirmation was raised while the optimizer was idle, but the scan has begun since.
    // Continue therefore just takes the alert down, and the operation stays cleanUp.
    press("Continue");
    EXPECT_EQ(alert(), nullptr);
    EXPECT_FALSE(vm->shouldShowOptimizeConfirmation);
    EXPECT_EQ(vm->operation, OptimizerOperationKind::cleanUp);

    // Escape and the title bar's close are dismissals, refused while the scan runs.
    ASSERT_TRUE(vm->isBusy());
    escape();
    sheet()->close();
    EXPECT_TRUE(vm->isPresented);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->isVisible());
    ASSERT_TRUE(settle());
    // A cleanup scan ends in readyToClean and not in completed. isBusy() is false in that phase,
    // which lets settle() return and makes the next Escape count.
    EXPECT_EQ(vm->phase, OptimizerPhase::readyToClean);
    escape();  // not busy: the dismissal closes
    EXPECT_FALSE(vm->isPresented);
    EXPECT_EQ(vm->phase, OptimizerPhase::idle);
    EXPECT_EQ(sheet(), nullptr);
}
