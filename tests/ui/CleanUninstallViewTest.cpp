// The Clean Uninstall window on Qt's offscreen platform, over its view model on a fake service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <deque>

#include "optimizer/CleanUninstallViewModel.h"
#include "platform/Locations.h"
#include "platform/sim/SimByteCountFormatter.h"
#include "platform/sim/SimMainLoop.h"
#include "testkit/FakeCleanUninstallService.h"
#include "testkit/QtApp.h"
#include "testkit/ShownAlert.h"
#include "ui/CleanUninstallView.h"
#include "ui/WindowModalSheet.h"

using namespace velmo;
using optimizer::CleanUninstallError;
using optimizer::CleanUninstallResult;
using optimizer::InstalledApplication;
namespace fs = std::filesystem;

namespace {

// The paths lie under /home/u, the HOME that the fixture gives to the view, so they appear
// shortened in the confirmation: app("Alpha") is shown as ~/Applications/Alpha.AppImage.
InstalledApplication app(const std::string& name) {
    return {name, "com.example." + name, "/home/u/Applications/" + name + ".AppImage"};
}
const InstalledApplication kAlpha = app("Alpha"), kBeta = app("Beta");

// Matches the whole visible text, so a label with a mnemonic "&" in it would not be found. Gives
// null when no button fits, which callers either assert or rely on not happening.
QPushButton* buttonOf(QMessageBox* box, const QString& text) {
    for (auto* button : box->buttons())
        if (button->text() == text) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

// Builds the view model, a host window and the sheet between them. Background work is parked in a
// queue instead of running, so a test can look at the window while a load is still under way and
// then let it finish with drain().
struct CleanUninstallWindow : ::testing::Test {
    std::shared_ptr<platform::sim::SimMainLoop> loop = std::make_shared<platform::sim::SimMainLoop>();
    std::shared_ptr<testkit::FakeCleanUninstallService> service =
        std::make_shared<testkit::FakeCleanUninstallService>();
    // Work the view model wants done off the main thread, in the order it was handed over. Nothing
    // runs until drain() takes it out.
    std::deque<std::function<void()>> background;
    std::shared_ptr<optimizer::CleanUninstallViewModel> vm;
    std::unique_ptr<QWidget> window;
    WindowModalSheet* sheet = nullptr;

    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        vm = optimizer::CleanUninstallViewModel::make(
            service, loop, [this](std::function<void()> work) { background.push_back(std::move(work)); });
        // Shown as the main window shows it: a sheet while the view model says so.
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        // The sheet reads its state from the view model and reports back through the second
        // function. Just the change to "not presented" is passed on, as a call to close(); opening
        // goes the other way, from vm->open() through the change signal to sync().
        sheet = new WindowModalSheet(
            window.get(),
            FlagBinding{[this] { return vm->isPresented.get(); },
                        [this](bool presented) {
                            if (!presented) vm->close();
                        }},
            [this](SheetDialog* dialog) {
                auto* layout = new QVBoxLayout(dialog);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(new CleanUninstallView(
                    vm, std::make_shared<platform::sim::SimByteCountFormatter>(),
                    optimizer::CleanUninstallPlaces::from(platform::Locations::fromMap({{"HOME", "/home/u"}}))));
            },
            window.get());
        // Without this connection the sheet would not learn that isPresented changed, and view()
        // would still be null after vm->open().
        changes = vm->objectDidChange.connect([this] { sheet->sync(); });
    }
    void TearDown() override {
        // Disconnected before the window goes, because the connected lambda uses the sheet: a
        // change signalled during the teardown must not reach it.
        changes.reset();
        window.reset();
    }

    // Finishes what is pending in the order a real run would: first the background work, then the
    // main loop, where results are delivered, then Qt's own events. Work that is queued by other
    // work is run too, since the queue is checked again after each piece.
    void drain() {
        while (!background.empty()) {
            // Taken out of the queue before it runs, so that work which appends to the queue does
            // not disturb the element being executed.
            auto work = std::move(background.front());
            background.pop_front();
            work();
        }
        loop->runUntilIdle();
        QApplication::processEvents();
    }
    // Null while no sheet is open. The view is looked up afresh on each call, so tests don't hold
    // on to one from an earlier dialog.
    CleanUninstallView* view() const {
        return sheet->dialog() ? sheet->dialog()->findChild<CleanUninstallView*>() : nullptr;
    }
    // Opens the window and completes the load. Tests that want to see the loading state call
    // vm->open() themselves, because this drains at the end.
    void opened(std::vector<InstalledApplication> list) {
        service->list = std::move(list);
        vm->open();
        ASSERT_NE(view(), nullptr);
        drain();
    }
    // Selected by the list, asked by "Uninstall", its paths shown.
    void asking(const InstalledApplication& application) {
        opened({kAlpha, kBeta});
        // Set before the click below, since the click is what starts the path lookup. The same
        // list is later compared with what the run was approved for.
        service->previews[application.id()] = {application.url, "/home/u/.config/" + application.bundleIdentifier};
        auto* list = view()->list();
        // The row is found by the id stored in its user role, not by position, so this does not
        // depend on how the list is sorted. Setting the row exercises the way from list to view
        // model, which the next assertion checks.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString().toStdString() == application.id())
                list->setCurrentRow(i);
        ASSERT_EQ(vm->selectedApplicationID.get(), application.id());
        ASSERT_TRUE(view()->uninstallButton()->isEnabled());
        view()->uninstallButton()->click();
        ASSERT_NE(view()->confirmationBox(), nullptr);
        // Lets the paths arrive; until then the box's "Uninstall" button is disabled and a click
        // on it would do nothing.
        drain();
    }

    // Declared last and therefore destroyed first, ahead of the sheet pointer and the view model
    // that its lambda reaches through the fixture.
    support::Connection changes;
};

}  // namespace

// The three blocks exclude each other: loading first, then either the list or the empty panel. The
// service's list is left as it was made, so the load ends without applications.
TEST_F(CleanUninstallWindow, LoadingShowsNeitherListNorPanelAndAnEmptyLoadShowsThePanel) {
    vm->open();
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->size(), QSize(600, 520));
    EXPECT_TRUE(view()->loadingBlock()->isVisible());
    EXPECT_FALSE(view()->list()->isVisible());
    EXPECT_FALSE(view()->emptyPanel()->isVisible());
    QStringList loadingTexts;
    for (auto* label : view()->loadingBlock()->findChildren<QLabel*>()) loadingTexts << label->text();
    EXPECT_TRUE(loadingTexts.contains("Lagi muat daftar aplikasi…"));
    drain();
    EXPECT_FALSE(view()->loadingBlock()->isVisible());
    EXPECT_FALSE(view()->list()->isVisible());
    ASSERT_TRUE(view()->emptyPanel()->isVisible());
    QStringList panelTexts;
    for (auto* label : view()->emptyPanel()->findChildren<QLabel*>()) panelTexts << label->text();
    EXPECT_TRUE(panelTexts.contains("Nggak Ada Aplikasi"));
    EXPECT_TRUE(panelTexts.contains("Belum ada aplikasi pihak ketiga yang bisa dihapus."));
}

TEST_F(CleanUninstallWindow, WithoutASelectionOrWithAVanishedIdUninstallIsDisabledAndReturnDoesNothing) {
    opened({kAlpha, kBeta});
    ASSERT_TRUE(view()->list()->isVisible());
    EXPECT_EQ(view()->list()->count(), 2);
    // Two ways to have nothing to uninstall: no selection at all, and an id that belongs to no
    // listed application, as when the application has disappeared since it was picked.
    for (const std::optional<std::string>& selected : {std::optional<std::string>{}, std::optional<std::string>{"/gone"}}) {
        vm->selectedApplicationID = selected;
        EXPECT_FALSE(view()->uninstallButton()->isEnabled());
        // The button stays the dialog's default even while disabled, so Return is aimed at it and
        // has no effect. That is why the key press must leave no pending confirmation and no box.
        EXPECT_TRUE(view()->uninstallButton()->isDefault());
        QTest::keyClick(sheet->dialog(), Qt::Key_Return);
        EXPECT_FALSE(vm->pendingConfirmation.get());
        EXPECT_EQ(view()->confirmationBox(), nullptr);
    }
    // The model's selection reaches the list.
    vm->selectedApplicationID = kBeta.id();
    ASSERT_NE(view()->list()->currentItem(), nullptr);
    EXPECT_TRUE(view()->list()->currentItem()->isSelected());
    EXPECT_EQ(view()->list()->currentRow(), 1);
    EXPECT_TRUE(view()->uninstallButton()->isEnabled());
}

TEST_F(CleanUninstallWindow, TheConfirmationShowsThePathsAndCancellingKeepsTheSelection) {
    asking(kAlpha);
    auto* box = view()->confirmationBox();
    ASSERT_NE(box, nullptr);
    // The question is in the box, above the message: a window-modal box may come without a title bar.
    const auto shown = testkit::shownAlert(box);
    EXPECT_EQ(shown.title, "Uninstall Alpha?");
    EXPECT_TRUE(testkit::hasAlertForm(shown));
    const QString message = QString::fromStdString(shown.message);
    EXPECT_EQ(
        message.split("\n").first(),
        "Aplikasi dan semua sisa filenya bakal dihapus permanen. Simpan kerjaanmu dan tutup aplikasinya "
        "dulu. "
        "File pribadi di Desktop, Documents, Downloads, cloud storage, dan drive lain nggak bakal disentuh.");
    // The message is the warning, an empty line, then one path per line. Split at "\n", field 0 is
    // the warning and field 1 is empty, so the paths start at field 2.
    EXPECT_EQ(message.section("\n", 2), "~/Applications/Alpha.AppImage\n~/.config/com.example.Alpha");
    ASSERT_NE(buttonOf(box, "Uninstall"), nullptr);
    EXPECT_EQ(box->buttonRole(buttonOf(box, "Uninstall")), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->buttonRole(buttonOf(box, "Cancel")), QMessageBox::RejectRole);
    EXPECT_TRUE(buttonOf(box, "Uninstall")->isEnabled());

    // Cancelling ends the question alone: the selection survives, so the user can ask again
    // without picking the application a second time, and the service has not been told to run.
    buttonOf(box, "Cancel")->click();
    QApplication::processEvents();
    EXPECT_FALSE(vm->pendingConfirmation.get());
    EXPECT_EQ(vm->selectedApplicationID.get(), kAlpha.id());
    EXPECT_TRUE(service->runs.empty());
    EXPECT_EQ(view()->confirmationBox(), nullptr);
}

TEST_F(CleanUninstallWindow, WhileThePathsLoadTheConfirmationCannotBeConfirmed) {
    opened({kAlpha});
    vm->selectedApplicationID = kAlpha.id();
    view()->uninstallButton()->click();
    auto* box = view()->confirmationBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(testkit::shownAlert(box).title, "Uninstall Alpha?");
    EXPECT_FALSE(buttonOf(box, "Uninstall")->isEnabled());
    // The box opened before the paths were known is the one that gets enabled; the pointer taken
    // earlier stays in use, so the view has to update the box rather than replace it.
    drain();
    EXPECT_TRUE(buttonOf(box, "Uninstall")->isEnabled());
}

TEST_F(CleanUninstallWindow, DuringARunTheListStaysBothButtonsAreOffAndEscapeIsIgnored) {
    asking(kAlpha);
    buttonOf(view()->confirmationBox(), "Uninstall")->click();
    QApplication::processEvents();
    ASSERT_EQ(service->runs.size(), 1u);
    // What is approved must be exactly the list the user was shown. If the view model looked the
    // paths up again at this point, files could be removed that nobody agreed to.
    EXPECT_EQ(service->runs[0].approved, service->previews[kAlpha.id()]);
    EXPECT_EQ(view()->confirmationBox(), nullptr);
    EXPECT_TRUE(view()->list()->isVisible());
    EXPECT_TRUE(view()->busyBlock()->isVisible());
    EXPECT_FALSE(view()->closeButton()->isEnabled());
    EXPECT_FALSE(view()->uninstallButton()->isEnabled());
    // The fake keeps the run's callbacks, so the test plays the service's part. The run stays
    // unfinished as long as completion is not called, which keeps the window in its busy state for
    // the checks below.
    service->runs[0].progress(0.5, "Hapus aplikasi…");
    EXPECT_EQ(view()->progressBar()->value(), view()->progressBar()->maximum() / 2);
    EXPECT_EQ(view()->statusLabel()->text(), "Hapus aplikasi…");

    // Escape would normally reject a dialog. During a run it has to be swallowed, or the window
    // would vanish while files are still being removed.
    QTest::keyClick(sheet->dialog(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(vm->isPresented);
    ASSERT_NE(sheet->dialog(), nullptr);
    EXPECT_TRUE(sheet->dialog()->isVisible());
}

TEST_F(CleanUninstallWindow, TheOutcomeAlertsShowTheirTextsAndOkClearsThem) {
    struct Case {
        std::variant<CleanUninstallResult, CleanUninstallError> outcome;
        QString title, text;
    };
    // The cases cover the edges of the texts: zero bytes is written as "0 bytes", an empty name
    // falls back to "App", and 1500000 bytes reads as "1.5 MB" because the units are decimal. The
    // error case goes to the other alert.
    for (const auto& [outcome, title, text] : {
             Case{CleanUninstallResult{"Alpha", 0, 2}, "Uninstalled Alpha!", "0 bytes udah dibersihin"},
             Case{CleanUninstallResult{"", 1500000, 0}, "Uninstalled App!", "1.5 MB udah dibersihin"},
             Case{CleanUninstallError::applicationStillRunning, "Uninstall gagal",
                  "Aplikasinya masih jalan. Tutup dulu, lalu coba lagi."},
         }) {
        // Each pass needs its own run at index 0. With the entry of the previous pass still there,
        // the size check would fail and the completion would go to a finished run.
        service->runs.clear();
        asking(kAlpha);
        buttonOf(view()->confirmationBox(), "Uninstall")->click();
        QApplication::processEvents();
        ASSERT_EQ(service->runs.size(), 1u);
        service->runs[0].completion(outcome);
        QMessageBox* box = std::holds_alternative<CleanUninstallError>(outcome) ? view()->failureBox() : view()->successBox();
        ASSERT_NE(box, nullptr);
        const auto shown = testkit::shownAlert(box);
        EXPECT_EQ(shown.title, title.toStdString());
        EXPECT_EQ(shown.message, text.toStdString());
        EXPECT_TRUE(testkit::hasAlertForm(shown));
        EXPECT_TRUE(view()->closeButton()->isEnabled());
        // OK must clear the model's state as well as close the box; both fields are checked
        // because either kind of outcome may have been set.
        buttonOf(box, "OK")->click();
        QApplication::processEvents();
        EXPECT_FALSE(vm->result.get());
        EXPECT_FALSE(vm->errorMessage.get());
    }
    // A message the model left empty reads as the window's own.
    vm->errorMessage = std::string();
    ASSERT_NE(view()->failureBox(), nullptr);
    EXPECT_EQ(testkit::shownAlert(view()->failureBox()).message, "Aplikasinya belum bisa dihapus.");
    // Dismissed without the button this time: closing the alert by rejection has to clear the
    // error just as OK does.
    view()->failureBox()->reject();
    QApplication::processEvents();
    EXPECT_FALSE(vm->errorMessage.get());
}

// /home/user2/x begins with the same characters as the home folder /home/u, but the next character
// is "s" and not a separator, so it stays whole. The home folder itself, with nothing after it,
// becomes a bare "~".
TEST(CleanUninstallConfirmation, WritesHomeAsTildeOnlyForWholeComponents) {
    const auto message = CleanUninstallView::confirmationMessage(
        {"/home/u/Applications/A.AppImage", "/home/user2/x", "/home/u"}, "/home/u");
    EXPECT_TRUE(message.endsWith("\n\n~/Applications/A.AppImage\n/home/user2/x\n~"));
}
