// The setup assistant's sheet over the main window, on the offscreen platform: its texts and rows, how
// it closes (Return, Escape, its buttons; never the title bar), the restore line, and the alerts that
// wait for it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

#include "app/AppRuntime.h"
#include "app/VelmoAppDelegate.h"
#include "platform/sim/SimHost.h"
#include "testkit/QtApp.h"
#include "testkit/TempDir.h"
#include "ui/AppRootView.h"
#include "ui/MainView.h"
#include "ui/SetupAssistantView.h"
#include "ui/UiTheme.h"
#include "ui/WindowModalSheet.h"

using namespace velmo;
using platform::Permission;

namespace {

// Starts the program on a fresh simulated host, where nothing says that the setup assistant was
// completed, so the main window brings up its sheet by itself during SetUp. The tests read labels
// and buttons by object name, send keys to the dialog, and change simulated permissions followed
// by a refresh of the model. A counter on the model's isPresented tells how often the sheet was
// dismissed, and the stored defaults tell whether that was remembered. The dialog is null once
// dismissed, and the helpers that search or press keys in it need it open.
struct SetupSheet : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<VelmoAppDelegate> delegate;
    std::shared_ptr<AppRuntime> runtime;
    std::unique_ptr<QMainWindow> window;
    // Owned by the window as its central widget, so not to be used after the window is reset.
    AppRootView* root = nullptr;
    int dismissals = 0;
    // Holds the subscription that feeds the counter; assigning an empty one ends it.
    support::Connection dismissalCount;

    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        delegate = VelmoAppDelegate::make(sim.host());
        runtime = delegate->runtime();
        // Connected before the window exists, so no dismissal goes uncounted. Changes to true are
        // ignored, which leaves openings out of the count.
        dismissalCount = runtime->setupAssistant()->isPresented.changed.connect([this](const bool& presented) {
            if (!presented) ++dismissals;
        });
        window = std::make_unique<QMainWindow>();
        root = new AppRootView(runtime, delegate, [] {});
        window->setCentralWidget(root);
        window->show();
        // The window's first expose, then the sheet a turn later.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    void TearDown() override {
        // Ended first, so that destroying the window can't reach the counter through a callback
        // that holds this fixture.
        dismissalCount = {};
        window.reset();
        QApplication::processEvents();
    }
    SheetDialog* dialog() const { return root->setupSheet()->dialog(); }
    SetupAssistantView* view() const { return dialog() ? dialog()->findChild<SetupAssistantView*>() : nullptr; }
    // Returns the texts in the order findChildren gives, and the tests compare whole lists, so a
    // missing, extra or reordered row fails. Hidden labels are included.
    std::vector<std::string> texts(const char* objectName) const {
        std::vector<std::string> found;
        for (auto* label : dialog()->findChildren<QLabel*>(objectName)) found.push_back(label->text().toStdString());
        return found;
    }
    // Pairs each row button's text with whether it can be clicked, since a button such as
    // "Aktifkan" appears in both states.
    std::vector<std::pair<std::string, bool>> rowButtons() const {
        std::vector<std::pair<std::string, bool>> found;
        for (auto* button : dialog()->findChildren<QPushButton*>("rowButton"))
            found.emplace_back(button->text().toStdString(), button->isEnabled());
        return found;
    }
    // Sends the key press straight to the dialog, whichever widget has the focus, and then runs
    // the events it caused. The dialog may be gone on return.
    void press(int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(dialog(), &down);
        QApplication::processEvents();
    }
    // Reads the stored value rather than the model, so a dismissal that was never saved doesn't
    // pass.
    bool completedStored() const {
        return sim.defaults->domain("com.quintel.Velmo")->boolean("setupAssistant.completed") == true;
    }
};

}  // namespace

TEST_F(SetupSheet, AFreshInstallationGetsTheSheetWithItsTextsAndRows) {
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialog()->windowModality(), Qt::WindowModal);
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->width(), 600);
    const auto labels = dialog()->findChildren<QLabel*>();
    // Finds a text in any label, visible or not; these checks are about the wording.
    const auto shows = [&](const char* text) {
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
    };
    for (const char* text :
         {"Velmo sudah terpasang",
          "Siapkan izin desktop sekali saja. Kamu tetap bisa melewati langkah yang belum dibutuhkan.",
          "Bawa pengaturan dari komputer lain",
          "Pilih file backup Velmo untuk mengganti pengaturan di komputer ini.",
          "Diperlukan untuk menjalankan tweak keyboard dan kontrol file manager.",
          "Diperlukan agar Velmo dapat mengenali tombol khusus dengan aman.",
          "Menampilkan tindakan Velmo saat kamu klik kanan file di file manager."})
        EXPECT_TRUE(shows(text)) << text;
    EXPECT_EQ(texts("rowTitle"),
              (std::vector<std::string>{"Accessibility", "Input Monitoring", "File Manager Extension"}));
    EXPECT_EQ(texts("rowState"), (std::vector<std::string>{"Belum aktif", "Belum aktif", "Belum aktif"}));
    EXPECT_EQ(rowButtons(), (std::vector<std::pair<std::string, bool>>{
                                {"Aktifkan", true}, {"Aktifkan", true}, {"Buka Settings", true}}));
    EXPECT_EQ(texts("footerHint"),
              std::vector<std::string>{
                  "Setelah pengaturan terbuka, aktifkan Velmo lalu kembali (izin input cuma ada di "
                  "sesi X11). Status diperbarui otomatis."});
    EXPECT_EQ(view()->laterButton()->text(), "Nanti");
    EXPECT_EQ(view()->doneButton()->text(), "Selesai");
    // The default button is the one Return presses in a dialog; the dismissal test relies on it.
    EXPECT_TRUE(view()->doneButton()->isDefault());
    EXPECT_EQ(dialog()->findChild<QPushButton*>("restoreButton")->text(), "Restore Settings…");

    // Everything granted: the rows say so and the default button invites to start.
    sim.permissions->setGranted(Permission::accessibility, true);
    sim.permissions->setGranted(Permission::inputMonitoring, true);
    sim.finderExtension->enabled = true;
    // The refresh makes the model read the changed state. No events are run before the checks, so
    // the open sheet has to be up to date when it returns.
    runtime->setupAssistant()->refresh();
    EXPECT_EQ(texts("rowState"), (std::vector<std::string>{"Siap", "Siap", "Siap"}));
    // A finished step keeps its button, now disabled and naming the state instead of an action.
    EXPECT_EQ(rowButtons(), (std::vector<std::pair<std::string, bool>>{{"Siap", false}, {"Siap", false}, {"Siap", false}}));
    EXPECT_EQ(view()->doneButton()->text(), "Mulai Pakai Velmo");
    EXPECT_EQ(texts("footerHint"),
              std::vector<std::string>{"Semua siap. Pengaturan ini bisa dibuka lagi dari Settings Velmo."});
}

// Under Wayland no step the user takes grants the input permissions: their steps say why instead of
// offering a button that does nothing.
TEST_F(SetupSheet, PermissionStepsTheSessionCannotTakeAreLockedWithTheReason) {
    // Unavailable differs from not granted: the row has its own state text, and its button keeps
    // the "Aktifkan" label but is disabled.
    sim.permissions->setUnavailableInSession(Permission::accessibility);
    sim.permissions->setUnavailableInSession(Permission::inputMonitoring);
    // With the extension on, just the two locked permissions are left open, which leads to the
    // ready form of the footer.
    sim.finderExtension->enabled = true;
    runtime->setupAssistant()->refresh();
    EXPECT_EQ(texts("rowState"), (std::vector<std::string>{"Nggak tersedia", "Nggak tersedia", "Siap"}));
    EXPECT_EQ(rowButtons(), (std::vector<std::pair<std::string, bool>>{
                                {"Aktifkan", false}, {"Aktifkan", false}, {"Siap", false}}));
    std::vector<std::string> notes;
    // Hidden notes are skipped, so a row that has a note but doesn't show it isn't counted.
    for (auto* note : dialog()->findChildren<QLabel*>("lockNote"))
        if (!note->isHidden()) notes.push_back(note->text().toStdString());
    // Two copies of the same text: one for each locked permission, none for the extension's row.
    EXPECT_EQ(notes, (std::vector<std::string>(2, SetupAssistantModel::kPermissionUnavailableText)));
    // Nothing waits to be switched on in the desktop's settings for them: the footer says what stays.
    EXPECT_EQ(texts("footerHint"), std::vector<std::string>{SetupAssistantView::kInputLockedReadyHint});
    // The extension can still be switched on in this session, so turning it off must change the
    // footer from the ready hint to the other one.
    sim.finderExtension->enabled = false;
    runtime->setupAssistant()->refresh();
    EXPECT_EQ(texts("footerHint"), std::vector<std::string>{SetupAssistantView::kInputLockedHint});
}

TEST_F(SetupSheet, ReturnEscapeAndTheButtonsDismissOnceTheTitleBarDoesNot) {
    ASSERT_NE(dialog(), nullptr);
    dialog()->close();  // the title bar's close
    QApplication::processEvents();
    // The refused close leaves no trace: the sheet stays, no dismissal is counted and nothing is
    // stored.
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dismissals, 0);
    EXPECT_FALSE(completedStored());

    press(Qt::Key_Return);
    EXPECT_EQ(dialog(), nullptr);
    // Exactly one, although the sheet both finishes and closes: the closing must not count as a
    // second dismissal.
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(completedStored());

    // The ways to close are kept as functions because view() has to be looked up when each one
    // runs; every round gets a newly opened sheet.
    for (const auto& close : std::vector<std::function<void()>>{
             [&] { press(Qt::Key_Escape); },
             [&] { view()->laterButton()->click(); },
             [&] { view()->doneButton()->click(); }}) {
        // Compared with the count before the round: it is 1 after Return, so the three rounds end
        // at 2, 3 and 4.
        const int before = dismissals;
        MainViewActions::make(runtime).showSetupGuide();
        // No events are run after showSetupGuide(), so the sheet must exist as soon as it returns.
        ASSERT_NE(dialog(), nullptr);
        close();
        QApplication::processEvents();
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(dismissals, before + 1);
        EXPECT_FALSE(runtime->setupAssistant()->isPresented());
    }
}

TEST_F(SetupSheet, TheRestoreLineShowsOnlyAfterItsButtonInThisSheet) {
    // A message left from before the button was clicked. The settings hold it, but this sheet must
    // not show it as its own result.
    runtime->settings()->operationMessage = std::optional<std::string>("Sebelumnya.");
    auto* result = dialog()->findChild<QLabel*>("restoreResult");
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->isVisible());

    // A lone opening brace is not complete JSON, so the restore fails while reading the file.
    testkit::writeFile(home / "broken.json", "{");
    // The answer of the file panel is prepared before the click, because the click asks for it and
    // the result is checked right after.
    sim.filePanels->chooseNext({home / "broken.json"});
    dialog()->findChild<QPushButton*>("restoreButton")->click();
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->text(), "Restore gagal: File backup harus JSON biasa, maksimal 1 MB.");
    // The expected colour is worked out from the label's own palette, so the check doesn't depend
    // on a light or dark theme.
    EXPECT_EQ(result->palette().color(QPalette::WindowText), UiTheme::color(UiTheme::SemanticColor::warning, result->palette()));
    // The main window's alert waits while the sheet is up, and comes once it closed.
    EXPECT_EQ(root->mainView()->presentedAlert(), nullptr);

    press(Qt::Key_Escape);
    // The message is still set when the sheet closes, so the waiting alert can now show it.
    ASSERT_NE(root->mainView()->presentedAlert(), nullptr);
    EXPECT_EQ(root->mainView()->presentedAlert()->informativeText(),
              "Restore gagal: File backup harus JSON biasa, maksimal 1 MB.");
    // Clears the message before the next sheet opens, so the old failure isn't waiting there.
    runtime->settings()->operationMessage = std::optional<std::string>();

    // Opened again: the line starts hidden.
    runtime->setupAssistant()->present();
    ASSERT_NE(dialog(), nullptr);
    // The button was clicked in the first sheet, not in this one, so a message set now must leave
    // the line hidden. The alert still has to wait for the sheet to close.
    runtime->settings()->operationMessage = std::optional<std::string>("Sebelumnya.");
    EXPECT_EQ(root->mainView()->presentedAlert(), nullptr);
    EXPECT_FALSE(dialog()->findChild<QLabel*>("restoreResult")->isVisible());
}

TEST_F(SetupSheet, BecomingActiveStartsTheChecks) {
    // Must be idle first, or the check below could see a refresh that was already running.
    ASSERT_FALSE(runtime->setupAssistant()->isRefreshing());
    // Activation is played by posting its notification, with no real change of the active window.
    // The test checks that the refresh starts, not what it finds.
    sim.notifications->post({std::string(platform::kApplicationDidBecomeActiveNotification), {}});
    EXPECT_TRUE(runtime->setupAssistant()->isRefreshing());
}
