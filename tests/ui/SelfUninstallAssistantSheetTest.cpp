// The self-uninstall assistant's sheet over the main window, on the offscreen platform: opened through
// the main window's action, its texts and buttons in each state, its two alerts, and no closing while
// the program removes itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "app/VelmoAppDelegate.h"
#include "platform/sim/SimHost.h"
#include "testkit/QtApp.h"
#include "testkit/ShownAlert.h"
#include "testkit/TempDir.h"
#include "ui/AppRootView.h"
#include "ui/SelfUninstallAssistantView.h"
#include "ui/WindowModalSheet.h"

using namespace velmo;

namespace {

// Builds the program on a simulated host with a main window, then drives the uninstall sheet from
// three sides: its buttons, the model held by the runtime, and the simulated system's state. SetUp
// brings up the window without a sheet, and open() takes the route of the main window's action.
// The sheet and its view are looked up anew at each call and are null while no sheet is up, so the
// tests assert view() before they use it. After a change they let Qt run its pending events before
// reading widgets back. Model and widgets are checked side by side, since each can change the
// other.
struct UninstallSheet : ::testing::Test {
    // Declared before the host, which is built from its path. Members are destroyed in reverse
    // order, so the folder also outlives the host.
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<VelmoAppDelegate> delegate;
    std::shared_ptr<AppRuntime> runtime;
    std::unique_ptr<QMainWindow> window;
    // Not owned here: the window deletes it as its central widget, so it dangles once TearDown has
    // reset the window.
    AppRootView* root = nullptr;

    void SetUp() override {
        // Widgets can't be made without a QApplication. A failed assert ends SetUp, and the test's
        // body then doesn't run.
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        // The program runs from its installed bundle in the user's applications folder.
        const auto bundle = home / "Applications/Velmo.app";
        // The bundle and the program's path are in place before the delegate is made from this
        // host. The confirmation test relies on them: it expects an enabled uninstall button
        // without setting canRemoveApplication itself.
        testkit::writeFile(bundle / "Contents/Info.plist",
                           "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                           "<string>com.quintel.Velmo</string></dict></plist>");
        sim.appInfo->setProgramPath(bundle / "Contents/bin/velmo");
        // Marks the setup assistant as done before launch. Without this key its sheet would come
        // up over the same window, as the setup sheet's tests expect on a fresh host.
        sim.defaults->standard()->set("setupAssistant.completed", platform::PropertyValue(true));
        delegate = VelmoAppDelegate::make(sim.host());
        runtime = delegate->runtime();
        window = std::make_unique<QMainWindow>();
        root = new AppRootView(runtime, delegate, [] {});
        window->setCentralWidget(root);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The window goes while the delegate and runtime its root view was built from are still
        // alive. The events run afterwards deal with what its destruction left in the queue.
        window.reset();
        QApplication::processEvents();
    }
    std::shared_ptr<SelfUninstallAssistantModel> model() const { return runtime->selfUninstallAssistant(); }
    SheetDialog* dialog() const { return root->uninstallSheet()->dialog(); }
    // Null both without a dialog and when the dialog holds no such view, so one assert on it
    // covers both cases.
    SelfUninstallAssistantView* view() const {
        return dialog() ? dialog()->findChild<SelfUninstallAssistantView*>() : nullptr;
    }
    // Returns after the pending events have run, so a test can look for the sheet straight away.
    void open() {
        MainViewActions::make(runtime).showUninstallGuide();
        QApplication::processEvents();
    }
    // Matches a label's whole text and counts it just when neither it nor a parent inside the
    // dialog is hidden. It uses the dialog without a check, so a sheet must be open.
    bool shows(const QString& text) const {
        for (auto* label : dialog()->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(dialog())) return true;
        return false;
    }
};

}  // namespace

TEST_F(UninstallSheet, TheMainWindowsActionOpensTheSheetWithItsTexts) {
    // SetUp alone must bring up no sheet, otherwise the checks below would say nothing about the
    // action.
    EXPECT_EQ(dialog(), nullptr);
    open();
    ASSERT_NE(view(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialog()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view()->width(), 620);
    for (const char* text :
         {"Uninstall Velmo",
          "Matikan extension dulu supaya file manager tidak menyimpan entri Velmo yang aktif.",
          "File Manager Extension", "Bersihkan dan pindahkan Velmo ke Trash",
          "Pengaturan, cache, Clipboard History, dan data Velmo ikut dibersihkan. Izin desktop tidak "
          "direset.",
          "Setelah selesai, kamu bisa mengosongkan Trash kapan saja."})
        EXPECT_TRUE(shows(text)) << text;
    EXPECT_EQ(view()->cancelButton()->text(), "Batal");

    // Cancelling has to reach both sides: the model stops being presented and the dialog is gone
    // after the events have run.
    view()->cancelButton()->click();
    QApplication::processEvents();
    EXPECT_FALSE(model()->isPresented());
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(UninstallSheet, TheHeaderShowsVelmosOwnIcon) {
    // A picture of one flat colour keeps that colour when it is scaled, so a single pixel inside
    // the header's symbol tells whether it was drawn from this icon. It is set before the sheet
    // opens.
    QPixmap picture(64, 64);
    picture.fill(Qt::darkCyan);
    QApplication::setWindowIcon(QIcon(picture));
    open();
    ASSERT_NE(view(), nullptr);
    const auto* symbol = view()->findChild<QLabel*>("headerSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->pixmap().toImage().pixel(19, 19), QColor(Qt::darkCyan).rgb());
    // The window icon belongs to the whole application and outlives this fixture, so it is taken
    // back for the tests that follow.
    QApplication::setWindowIcon(QIcon());
}

TEST_F(UninstallSheet, EachStateShowsItsStepAndButtons) {
    open();
    ASSERT_NE(view(), nullptr);
    // The three flags after the name go into the model; the remaining fields are what the widgets
    // must show. The primary button is enabled in one combination alone: extension off, copy
    // eligible, nothing running. An extension that is on blocks it even for an eligible copy, as
    // the first row shows.
    const struct {
        const char* name;
        bool extensionOn, eligible, uninstalling;
        const char* detail;
        const char* extensionButton;
        bool extensionButtonEnabled, noteShown;
        const char* primary;
        // Cancel stays enabled when removal isn't possible and is disabled just while it runs.
        bool primaryEnabled, cancelEnabled;
    } cases[] = {
        {"waiting for the extension", true, true, false,
         "Buka Settings, lalu matikan Velmo File Manager Extension. Status akan diperbarui otomatis.",
         "Buka Settings", true, false, "Bersihkan & Uninstall", false, true},
        {"ready", false, true, false,
         "Sudah nonaktif. Tidak akan ada extension tertinggal yang terus dibuka file manager.", "Siap", false,
         false, "Bersihkan & Uninstall", true, true},
        {"not the installed copy", false, false, false,
         "Sudah nonaktif. Tidak akan ada extension tertinggal yang terus dibuka file manager.", "Siap", false,
         true, "Bersihkan & Uninstall", false, true},
        {"uninstalling", false, true, true,
         "Sudah nonaktif. Tidak akan ada extension tertinggal yang terus dibuka file manager.", "Siap", false,
         false, "Menghapus\u2026", false, false},
    };
    // One sheet goes through the rows in turn. Each row sets all three flags, so nothing carries
    // over from the row before. The last row leaves isUninstalling true, and the closing checks
    // after the loop depend on that, so it has to stay last.
    for (const auto& c : cases) {
        model()->finderExtensionEnabled = c.extensionOn;
        model()->canRemoveApplication = c.eligible;
        model()->isUninstalling = c.uninstalling;
        QApplication::processEvents();
        EXPECT_EQ(view()->extensionDetail()->text().toStdString(), c.detail) << c.name;
        EXPECT_EQ(view()->extensionButton()->text().toStdString(), c.extensionButton) << c.name;
        EXPECT_EQ(view()->extensionButton()->isEnabled(), c.extensionButtonEnabled) << c.name;
        EXPECT_EQ(view()->eligibilityNote()->isVisibleTo(view()), c.noteShown) << c.name;
        // Looks for the note by its text as well, so a visible but wrongly worded note fails too.
        EXPECT_EQ(
            shows("Fitur ini tersedia saat Velmo resmi dijalankan dari folder ~/Applications atau /opt."),
            c.noteShown)
            << c.name;
        // As drawn: "&&" shows one ampersand.
        EXPECT_EQ(view()->uninstallButton()->text().replace("&&", "&").toStdString(), c.primary) << c.name;
        // Qt draws "&&" as one ampersand and takes a single "&" as the mark of a shortcut letter.
        // With the pairs removed, an ampersand still left over would be such a mark.
        EXPECT_FALSE(view()->uninstallButton()->text().replace("&&", "").contains('&'))
            << "no shortcut letter";
        EXPECT_EQ(view()->uninstallButton()->isEnabled(), c.primaryEnabled) << c.name;
        EXPECT_EQ(view()->cancelButton()->isEnabled(), c.cancelEnabled) << c.name;
    }

    // While it works the sheet stays, whatever asks it to close.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Two different ways to close are tried: Escape arrives as a key press, close() as a close
    // event. Blocking one of them would not be enough.
    QApplication::sendEvent(dialog(), &escape);
    dialog()->close();
    QApplication::processEvents();
    EXPECT_NE(dialog(), nullptr);
    EXPECT_TRUE(model()->isPresented());
    // Ends the pretended removal before TearDown destroys the window.
    model()->isUninstalling = false;
}

TEST_F(UninstallSheet, TheExtensionButtonOpensTheSystemsSettingsAndLooksAgain) {
    // Set before the sheet opens, so that it starts in the waiting state, where the extension
    // button is enabled.
    sim.finderExtension->enabled = true;
    open();
    ASSERT_NE(view(), nullptr);
    ASSERT_TRUE(view()->extensionButton()->isEnabled());
    view()->extensionButton()->click();
    const auto& calls = sim.finderExtension->calls();
    // Counts the calls by name, so other questions put to the extension don't matter, while a
    // second opening of the settings would fail.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "showExtensionManagementInterface"), 1);
    EXPECT_TRUE(model()->isRefreshing());
    // The user's switch is played while the refresh is still running. The simulated clock then
    // moves 400 ms without real waiting, and by then the refresh must have read the new value and
    // ended.
    sim.finderExtension->enabled = false;
    sim.mainLoop->advance(std::chrono::milliseconds(400));
    QApplication::processEvents();
    EXPECT_FALSE(model()->isRefreshing());
    EXPECT_EQ(view()->extensionButton()->text(), "Siap");
    EXPECT_TRUE(view()->uninstallButton()->isEnabled());
}

// Switched in Velmo's own window, which stays the active one: both assistants see it at once.
TEST_F(UninstallSheet, BothAssistantsFollowTheExtensionSwitchedInVelmosOwnWindow) {
    sim.finderExtension->enabled = true;
    open();
    ASSERT_NE(view(), nullptr);
    ASSERT_FALSE(view()->uninstallButton()->isEnabled());
    const auto setup = runtime->setupAssistant();
    // The setup assistant's sheet isn't open here, so its model is refreshed by hand. It must be
    // known to start at true, or the false expected later might be a value it never left.
    setup->refresh();
    ASSERT_TRUE(setup->finderExtensionEnabled());

    // Nothing refreshes either model between the switch and the checks, so both have to learn of
    // it from the change itself.
    sim.finderExtension->setExtensionEnabled(false);
    QApplication::processEvents();
    EXPECT_EQ(view()->extensionButton()->text(), "Siap");
    EXPECT_TRUE(view()->uninstallButton()->isEnabled());
    EXPECT_FALSE(setup->finderExtensionEnabled());

    // Switching back shows that they keep following after the first change, and in the other
    // direction too.
    sim.finderExtension->setExtensionEnabled(true);
    QApplication::processEvents();
    EXPECT_FALSE(view()->uninstallButton()->isEnabled());
    EXPECT_TRUE(setup->finderExtensionEnabled());
}

TEST_F(UninstallSheet, TheConfirmationAsksFirstAndAFailedRemovalShowsWhyUntilOk) {
    open();
    ASSERT_NE(view(), nullptr);
    // Holds without preparation: the simulated extension is off by default and SetUp made this an
    // installed copy.
    ASSERT_TRUE(view()->uninstallButton()->isEnabled());

    // Declined: nothing happens.
    view()->uninstallButton()->click();
    QApplication::processEvents();
    QMessageBox* box = view()->confirmationBox();
    ASSERT_NE(box, nullptr);
    // The question is in the box: a window-modal box may come without a title bar.
    auto shown = testkit::shownAlert(box);
    EXPECT_EQ(shown.title, "Uninstall Velmo sekarang?");
    EXPECT_EQ(shown.message,
              "Velmo akan mematikan tweak, membersihkan data miliknya, memindahkan aplikasi ke Trash, "
              "lalu menutup. File pribadimu tidak disentuh.");
    EXPECT_TRUE(testkit::hasAlertForm(shown));
    // Window-modal with the view as its parent, the box blocks the sheet and the main window under
    // it, not unrelated windows of the program.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), view());
    // The button is found by its text. If none matched, nothing would be clicked and the checks
    // below would fail because the box is still there.
    for (auto* button : box->buttons())
        if (button->text() == "Batal") button->click();
    QApplication::processEvents();
    EXPECT_FALSE(model()->showsConfirmation());
    EXPECT_EQ(view()->confirmationBox(), nullptr);
    // Declining must stop before the first step that touches the application bundle.
    EXPECT_TRUE(sim.trash->moved().empty());

    // Confirmed: the Trash refuses (nothing scripted), and the failure alert says so.
    view()->uninstallButton()->click();
    QApplication::processEvents();
    // Fetched again, because the earlier box went away with the first answer.
    box = view()->confirmationBox();
    ASSERT_NE(box, nullptr);
    for (auto* button : box->buttons())
        if (button->text() == "Uninstall") button->click();
    QApplication::processEvents();
    // The removal goes on in the simulated main loop, so the loop is run until the model reports
    // the end. Reading the results earlier would catch it halfway.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !model()->isUninstalling(); }));
    QApplication::processEvents();
    // The refused move is recorded as well: one entry means it was tried once and not repeated.
    EXPECT_EQ(sim.trash->moved().size(), 1u);
    // The program quits as part of a successful removal, so after a failure it has to keep
    // running.
    EXPECT_FALSE(sim.application->isTerminated());
    QMessageBox* failure = view()->failureBox();
    ASSERT_NE(failure, nullptr);
    shown = testkit::shownAlert(failure);
    EXPECT_EQ(shown.title, "Uninstall belum berhasil");
    EXPECT_EQ(shown.message,
              "Velmo belum bisa dipindahkan ke Trash. Pastikan folder ~/Applications atau /opt bisa diubah.");
    EXPECT_TRUE(testkit::hasAlertForm(shown));
    // An assert rather than an expectation, since front() on an empty list is undefined.
    ASSERT_EQ(failure->buttons().size(), 1);
    EXPECT_EQ(failure->buttons().front()->text(), "OK");
    // OK clears the model's error message, and the box goes with it.
    failure->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_FALSE(model()->errorMessage().has_value());
    EXPECT_EQ(view()->failureBox(), nullptr);
    EXPECT_NE(dialog(), nullptr) << "the sheet stays after a failure";
}
