// The update dialog as the main window's sheet over the runtime's dialog model, and the update
// success alert.
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "MainViewFixture.h"
#include "PlainTextLabels.h"
#include "support/ReferenceDate.h"
#include "ui/UpdateDialogView.h"
#include "ui/WindowModalSheet.h"

using namespace velmo;
using namespace std::chrono_literals;

namespace {

// Drives the update dialog from its model and checks what the main window shows in return. Tests
// write a phase and the presented flag into the model shared with the runtime, let Qt's queued
// events run, then read the sheet's labels, buttons and progress bar. Input goes the other way:
// Escape, a close or a click must either clear the presented flag or leave it set, depending on
// the phase. The success alert hangs on a separate field of the same model, the successful
// version.
struct UpdateDialogTest : testkit::MainViewFixture {
    std::shared_ptr<UpdatePresentationModel> model;

    void SetUp() override {
        MainViewFixture::SetUp();
        makeView();
        model = models().updatePresentation;
        // The view and the runtime must share one model object, otherwise the tests would set
        // phases that the runtime never sees.
        ASSERT_EQ(model, runtime->updatePresentation());
    }
    // Looked up afresh on each call and null while no sheet is up, so a test should not keep the
    // pointer across a dismissal.
    SheetDialog* sheet() const { return view->updateSheet()->dialog(); }
    UpdateDialogView* dialogView() const { return sheet() ? sheet()->findChild<UpdateDialogView*>() : nullptr; }
    void show(UpdateDialogPhase phase) {
        // The phase is in place before the flag turns true, so the sheet does not open on the
        // previous phase.
        model->phase = std::move(phase);
        model->isPresented = true;
        QApplication::processEvents();
    }
    // Needs a sheet to be up, as sheet() is not checked here; an unknown object name gives null.
    QLabel* label(const char* name) const { return sheet()->findChild<QLabel*>(name); }
    QPushButton* button(const char* name) const { return sheet()->findChild<QPushButton*>(name); }
    void escape() {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent straight to the dialog, so the key arrives whether or not the window has the focus.
        QApplication::sendEvent(sheet(), &key);
        QApplication::processEvents();
    }
};

TEST(UpdateDialogDots, OneTwoThreeOneOverTicksOfFourHundredFiftyMilliseconds) {
    const auto at = [](double seconds) { return support::ReferenceDate{seconds}.timePoint(); };
    // The expected values fit floor(t / 0.45) % 3 + 1: 0.65 s lies in tick 1 and gives 2 dots,
    // 1.55 s lies in tick 3 and wraps to 1.
    EXPECT_EQ(UpdateDialogView::dotCount(at(0.2)), 1);
    EXPECT_EQ(UpdateDialogView::dotCount(at(0.65)), 2);
    EXPECT_EQ(UpdateDialogView::dotCount(at(1.1)), 3);
    EXPECT_EQ(UpdateDialogView::dotCount(at(1.55)), 1);
}

TEST_F(UpdateDialogTest, CheckingShowsTheAnimatedLineAndRefusesEscapeAndClose) {
    EXPECT_EQ(sheet(), nullptr);
    show(UpdateDialogPhase::makeChecking());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(dialogView()->width(), 390);
    const auto title = sheet()->findChild<QLabel*>("updateTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Update Velmo");
    auto* line = dialogView()->checkingLabel();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(sheet()->findChildren<QPushButton*>().isEmpty());
    // Stepped ticks of the main loop's clock: each shows one dot more, after three one again.
    // Off the tick boundaries, as a real timer's ticks are.
    sim.mainLoop->setWallClock(sim.mainLoop->now() + 200ms);
    std::vector<int> dots;
    for (int i = 0; i < 4; ++i) {
        dialogView()->tick();
        // The dots are whatever follows the fixed text, so their number is the difference in
        // length.
        dots.push_back(static_cast<int>(line->text().size() - QString("Lagi cek update").size()));
        EXPECT_TRUE(line->text().startsWith("Lagi cek update"));
        sim.mainLoop->advance(450ms);
    }
    // The starting count depends on the clock, so only the steps are checked: a start at 3 must
    // run 3, 1, 2, 3.
    EXPECT_EQ(dots[1], dots[0] % 3 + 1);
    EXPECT_EQ(dots[2], dots[1] % 3 + 1);
    EXPECT_EQ(dots[3], dots[0]);

    escape();
    sheet()->close();
    QApplication::processEvents();
    EXPECT_TRUE(model->isPresented.get());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->isVisible());
}

TEST_F(UpdateDialogTest, DownloadingShowsThePercentAndItsBarAndCannotBeClosed) {
    show(UpdateDialogPhase::makeDownloading("2.0.0", 0));
    // Progress arrives while the dialog is already open at 0, so label and bar must follow the
    // model without a new presentation.
    model->showDownloading("2.0.0", 0.42);
    QApplication::processEvents();
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(label("downloadingLabel")->text(), "Lagi download update 42%");
    ASSERT_NE(dialogView()->progressBar(), nullptr);
    EXPECT_EQ(dialogView()->progressBar()->value(), 42);
    EXPECT_EQ(dialogView()->progressBar()->maximum(), 100);
    EXPECT_TRUE(sheet()->findChildren<QPushButton*>().isEmpty());
    escape();
    EXPECT_TRUE(model->isPresented.get());
}

TEST_F(UpdateDialogTest, AvailableOffersBatalAndTheDefaultUpdate) {
    AvailableUpdate update;
    update.version = "2.1.0";
    show(UpdateDialogPhase::makeAvailable(update));
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(label("availableLabel")->text(), "Update v2.1.0 udah tersedia!");
    ASSERT_NE(button("updateButton"), nullptr);
    EXPECT_TRUE(button("updateButton")->isDefault());
    EXPECT_EQ(button("updateButton")->text(), "Update");
    ASSERT_NE(button("cancelButton"), nullptr);
    EXPECT_EQ(button("cancelButton")->text(), "Batal");
    button("cancelButton")->click();
    QApplication::processEvents();
    EXPECT_FALSE(model->isPresented.get());
    // Cancelling hides the dialog but keeps the phase, so the offered update is not lost from the
    // model.
    EXPECT_EQ(model->phase.get().kind, UpdateDialogPhase::available);
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(UpdateDialogTest, FailureWrapsALongMessageAndTutupAndEscapeClose) {
    const std::string text =
        "Belum bisa nyambung ke server update. Cek internet lalu coba lagi. Kalau masih gagal, coba lagi nanti "
        "setelah jaringan kembali normal, ya.";
    show(UpdateDialogPhase::makeFailed(text));
    ASSERT_NE(sheet(), nullptr);
    auto* message = label("failureLabel");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text().toStdString(), text);
    EXPECT_TRUE(message->wordWrap());
    // The layout has to settle first, as the checks below measure the label's actual width.
    sheet()->adjustSize();
    EXPECT_LE(message->width(), 390 - 48);
    // Taller than two lines at a width of at most 342, so the text really wraps instead of being
    // cut off.
    EXPECT_GT(message->heightForWidth(message->width()), 2 * message->fontMetrics().height());
    EXPECT_EQ(button("closeButton")->text(), "Tutup");
    escape();
    EXPECT_FALSE(model->isPresented.get());
    EXPECT_EQ(sheet(), nullptr);

    // The reason may carry the server's words: shown as they stand.
    show(UpdateDialogPhase::makeFailed(("Gagal: " + testkit::kImageMarkup).toStdString()));
    testkit::expectShownAsPlainText(sheet(), testkit::kImageMarkup);
    button("closeButton")->click();
    QApplication::processEvents();
    EXPECT_FALSE(model->isPresented.get());
}

TEST_F(UpdateDialogTest, TheUpdateSuccessAlertFollowsTheSuccessfulVersion) {
    model->successfulVersion = std::string("2.0.0");
    QApplication::processEvents();
    EXPECT_EQ(view->presentedBindingName(), "updateSuccessBinding");
    ASSERT_NE(view->presentedAlert(), nullptr);
    EXPECT_EQ(view->presentedAlert()->text(), "Update v2.0.0 berhasil, enjoy!");
    for (auto* b : view->presentedAlert()->buttons())
        if (b->text() == "OK") b->click();
    QApplication::processEvents();
    // Acknowledging the alert empties the version, which is what takes the alert down.
    EXPECT_FALSE(model->successfulVersion.get());
    EXPECT_EQ(view->presentedAlert(), nullptr);
}

TEST_F(UpdateDialogTest, TheWindowsCancelActionIsTheModelsDismiss) {
    show(UpdateDialogPhase::makeChecking());
    // The same action is refused while checking and accepted after a failure, so the phase decides
    // and not the caller.
    actions.cancelUpdateDialog();
    EXPECT_TRUE(model->isPresented.get());
    show(UpdateDialogPhase::makeFailed("x"));
    actions.cancelUpdateDialog();
    EXPECT_FALSE(model->isPresented.get());
}

}  // namespace
