// The main window's modal layer: which alert shows for which model state, its texts and buttons, and
// what its buttons and a dismissal do to the models.
#include <QMessageBox>
#include <QPushButton>
#include <functional>

#include "MainViewFixture.h"
#include "PlainTextLabels.h"

using namespace velmo;
using Fixture = testkit::MainViewFixture;
using Flag = support::Published<bool> AppSettings::*;

namespace {

// One toggle feature: its view model in the main view, the alerts' titles, the confirmation's message
// and the restore flag that "Iya" stores (none for the modes).
struct Tweak {
    // Only names the row in a failure's trace; no alert text is compared with it.
    const char* name;
    // A function, not a pointer, because the table exists before any fixture has built its models.
    // It also brings the different features to the one base type that the loops work with.
    std::function<std::shared_ptr<PermissionedEventTapViewModel>(const MainViewModels&)> viewModel;
    const char* confirmationTitle;
    // Null where no single text fits: the fine media wording depends on the display environment
    // and has a test of its own.
    const char* confirmationMessage;
    const char* failureTitle;
    // A pointer to member, so that the table can name a setting without an AppSettings object; it
    // is applied to the runtime's settings in restoreFlags().
    Flag restoreFlag;
};

// Row order matters: restoreFlags() lists the flags in this order, and the activation test fills
// its expected list in the same walk. Six of the eight rows have a flag, so a further row with one
// also needs a longer expected list there.
const std::vector<Tweak> tweaks = {
    {"Cleaning Mode", [](const MainViewModels& m) { return m.cleaningModeViewModel; },
     "Aktifkan Cleaning Mode?", "Layar bakal gelap. Tekan Super 6 kali buat keluar.", "Cleaning Mode gagal",
     nullptr},
    {"Cat Mode", [](const MainViewModels& m) { return m.catModeViewModel; }, "Aktifkan Cat Mode?",
     "Keyboard, mouse, dan trackpad bakal dikunci. Tekan Super 6 kali buat keluar.", "Cat Mode gagal",
     nullptr},
    {"Delete Key to Trash", [](const MainViewModels& m) { return m.finderBackspaceViewModel; },
     "Aktifkan Delete Key to Trash?",
     "Di file manager, tombol Backspace bakal mindahin file pilihanmu ke Trash.", "Delete Key to Trash gagal",
     &AppSettings::restoreFinderBackspace},
    {"File Manager Cut & Paste", [](const MainViewModels& m) { return m.finderCutPasteViewModel; },
     "Aktifkan File Manager Cut & Paste?",
     "Ctrl+X buat cut, Ctrl+V buat pindahin ke folder tujuan. Mirip Windows.",
     "File Manager Cut & Paste gagal", &AppSettings::restoreFinderCutPaste},
    {"Open Files with Return", [](const MainViewModels& m) { return m.finderOpenWithReturnViewModel; },
     "Aktifkan Open Files with Return?",
     "Di file manager, tekan Return buat buka file atau folder pilihanmu.", "Open Files with Return gagal",
     &AppSettings::restoreFinderOpenWithReturn},
    {"Fine Volume & Brightness", [](const MainViewModels& m) { return m.fineMediaControlsViewModel; },
     "Aktifkan Fine Volume & Brightness?", nullptr, "Fine Volume & Brightness gagal",
     &AppSettings::restoreFineMediaControls},
    {"Smooth Scrolling", [](const MainViewModels& m) { return m.smoothScrollingViewModel; },
     "Aktifkan Smooth Scrolling?",
     "Gerakan roda mouse bakal dibuat lebih halus. Trackpad dan mouse sentuh tetap mengikuti scrolling "
     "bawaan desktop.",
     "Smooth Scrolling gagal", &AppSettings::restoreSmoothScrolling},
    {"Reverse Scroll", [](const MainViewModels& m) { return m.reverseScrollViewModel; },
     "Aktifkan Reverse Scroll?",
     "Arah roda mouse bakal dibalik tanpa mengubah arah trackpad atau mouse sentuh.", "Reverse Scroll gagal",
     &AppSettings::restoreReverseScroll},
};

// Builds the main view before each test and reads whichever alert it presents. Nothing is cached:
// the title, message and buttons are asked of the view again at each call, so a test can change a
// model and then check what shows.
struct Alerts : Fixture {
    void SetUp() override {
        Fixture::SetUp();
        makeView();
    }
    // Null while no alert is up. A press or a model change can remove or replace the box, so ask
    // again instead of keeping the pointer.
    QMessageBox* alert() const { return view->presentedAlert(); }
    std::string title() const { return alert() ? alert()->text().toStdString() : "<none>"; }
    std::string message() const { return alert() ? alert()->informativeText().toStdString() : "<none>"; }
    // The buttons as "text:role".
    std::vector<std::string> buttons() const {
        std::vector<std::string> out;
        // Needs an alert on screen; there is no fallback here as in title().
        for (auto* button : alert()->buttons()) {
            // Whatever is neither reject nor destructive is written as accept, which is how both
            // "Iya" and "OK" appear in the expected lists.
            const auto role = alert()->buttonRole(button);
            out.push_back(button->text().toStdString() + ":" +
                          (role == QMessageBox::RejectRole        ? "cancel"
                           : role == QMessageBox::DestructiveRole ? "destructive"
                                                                  : "accept"));
        }
        // Makes the result independent of the order in which the box lists its buttons. Expected
        // lists must therefore be sorted too: "Batal:cancel" comes before "Iya:accept".
        std::sort(out.begin(), out.end());
        return out;
    }
    // Presses the button and lets the tasks it started run.
    void press(const QString& text) {
        // A failed assertion ends only this helper; the calling test carries on with its next
        // line.
        ASSERT_NE(alert(), nullptr);
        QAbstractButton* found = nullptr;
        for (auto* button : alert()->buttons())
            if (button->text() == text) found = button;
        ASSERT_NE(found, nullptr) << text.toStdString();
        found->click();
        // Without this, work queued by the click could still be pending when the caller checks the
        // models.
        QApplication::processEvents();
    }
    std::vector<bool> restoreFlags() const {
        std::vector<bool> flags;
        // The modes are skipped, so positions count flags and not rows: index 0 is Delete Key to
        // Trash, the third row, and index 5 is Reverse Scroll.
        for (const auto& tweak : tweaks)
            if (tweak.restoreFlag) flags.push_back(((*runtime->settings()).*tweak.restoreFlag).get());
        return flags;
    }
};

}  // namespace

TEST_F(Alerts, EachTweakHasAConfirmationAndAFailureAlertWithItsTexts) {
    for (const auto& tweak : tweaks) {
        SCOPED_TRACE(tweak.name);
        const auto vm = tweak.viewModel(models());
        // Set directly, without permissions or an event tap, so that only the step from state to
        // alert is under test.
        vm->state = FeatureState::awaitingConfirmation;
        EXPECT_EQ(title(), tweak.confirmationTitle);
        if (tweak.confirmationMessage) {
            EXPECT_EQ(message(), tweak.confirmationMessage);
        }
        EXPECT_EQ(buttons(), (std::vector<std::string>{"Batal:cancel", "Iya:accept"}));
        EXPECT_EQ(alert()->defaultButton()->text(), "Iya");
        EXPECT_TRUE(alert()->isVisible());
        EXPECT_EQ(alert()->windowModality(), Qt::WindowModal);
        press("Batal");
        EXPECT_EQ(vm->state.get(), FeatureState::inactive);
        EXPECT_EQ(alert(), nullptr);

        // The message alone raises the failure alert: the state is still inactive from the
        // cancelled confirmation.
        vm->failureMessage = std::string("Tap-nya ditolak.");
        EXPECT_EQ(title(), tweak.failureTitle);
        EXPECT_EQ(message(), "Tap-nya ditolak.");
        EXPECT_EQ(buttons(), (std::vector<std::string>{"OK:accept"}));
        press("OK");
        EXPECT_EQ(vm->failureMessage.get(), std::nullopt);
        EXPECT_EQ(alert(), nullptr);
    }
}

TEST_F(Alerts, IyaActivatesAndStoresTheRestoreFlagOnlyForTheSixTweaks) {
    grantPermissions();
    // Starts all false and gains one true per row that has a flag. After the two modes it is
    // unchanged; after Delete Key to Trash only index 0 is true.
    std::vector<bool> expected(6, false);
    std::size_t flagIndex = 0;
    for (const auto& tweak : tweaks) {
        SCOPED_TRACE(tweak.name);
        const auto vm = tweak.viewModel(models());
        // Goes through the model's own request this time, which with the permissions granted leads
        // to the confirmation.
        vm->requestEnable();
        ASSERT_EQ(title(), tweak.confirmationTitle);
        press("Iya");
        EXPECT_EQ(vm->state.get(), FeatureState::active);
        EXPECT_EQ(alert(), nullptr);
        if (tweak.restoreFlag) expected[flagIndex++] = true;
        // Compares the whole list, so storing another tweak's flag would fail here as well.
        EXPECT_EQ(restoreFlags(), expected);
        // Turns the tap feature off before the next row. The stored flag must survive this, as the
        // next comparison still expects it to be true.
        vm->deactivate();
    }
}

TEST_F(Alerts, AFailedActivationStoresNothingAndItsAlertReturnsTheTweakToInactive) {
    grantPermissions();
    // Permissions are granted, so the confirmation appears as usual and the failure comes only
    // after "Iya", when the tap is to be started.
    sim.eventTaps->refuseRunLoopSources();
    const auto vm = models().smoothScrollingViewModel;
    vm->requestEnable();
    press("Iya");
    ASSERT_EQ(vm->state.get().kind(), FeatureState::Kind::failed);
    EXPECT_EQ(title(), "Smooth Scrolling gagal");
    // The alert repeats the reason held in the failed state; the next check makes sure that two
    // empty texts do not pass as equal.
    EXPECT_EQ(message(), vm->state.get().message());
    EXPECT_FALSE(message().empty());
    // Pressing "Iya" is not enough for the flag to be stored; the activation has to succeed.
    EXPECT_FALSE(runtime->settings()->restoreSmoothScrolling.get());
    press("OK");
    EXPECT_EQ(vm->state.get(), FeatureState::inactive);
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(Alerts, TheFineMediaConfirmationWordsTheExternalDisplayCase) {
    struct Case {
        // Empty stands for not known, which has a more cautious wording than either true or false.
        std::optional<bool> hasExternalDisplay;
        const char* message;
    };
    const auto vm = models().fineMediaControlsViewModel;
    for (const auto& c :
         {Case{true,
               "Volume dan brightness komputer ini bakal naik-turun lebih halus. Kalau monitor eksternal "
               "diatur aplikasi lain, hasilnya mengikuti aplikasi itu."},
          Case{false, "Volume dan brightness bakal naik-turun lebih halus."},
          Case{std::nullopt,
               "Volume dan brightness komputer ini bakal naik-turun lebih halus. Kalau memakai monitor "
               "eksternal, hasilnya mungkin mengikuti aplikasi pengontrol monitor."}}) {
        // Set before the state, so that the confirmation comes up with this case's wording.
        vm->environment = FineMediaControlEnvironment{c.hasExternalDisplay};
        vm->state = FeatureState::awaitingConfirmation;
        EXPECT_EQ(message(), c.message);
        // The wording follows the flag while the alert is up.
        vm->environment = FineMediaControlEnvironment{!c.hasExternalDisplay.value_or(true)};
        // The flag has moved to a value with another wording: true became false, false became
        // true, and the empty case, read as true by value_or, became false.
        EXPECT_NE(message(), c.message);
        // Ends the confirmation, so that the next case starts without an alert.
        press("Batal");
    }
}

TEST_F(Alerts, TheResultLineIsShownTitledByItsOutcomeAndClearedByOK) {
    struct Case {
        std::string text;
        bool failed;
        const char* title;
    };
    const auto& settings = runtime->settings();
    // The last case is an empty text: it still counts as a result, because the optional holds a
    // value, and so it must show an alert.
    for (const auto& c :
         {Case{"Backup udah disimpan sebagai a.json.", false, "Velmo"},
          Case{"Backup gagal: disk penuh", true, "Tindakan Gagal"}, Case{"", false, "Velmo"}}) {
        SCOPED_TRACE(c.title + (" " + c.text));
        settings->operationMessage = c.text;
        // Arrives after the message, so the title has to be right once both are set, whichever
        // came first.
        settings->operationFailed = c.failed;
        EXPECT_EQ(title(), c.title);
        EXPECT_EQ(message(), c.text);
        EXPECT_EQ(buttons(), (std::vector<std::string>{"OK:accept"}));
        press("OK");
        EXPECT_EQ(settings->operationMessage.get(), std::nullopt);
        // OK resets the flag along with the message, so a later success is not titled as a
        // failure.
        EXPECT_FALSE(settings->operationFailed.get());
        EXPECT_EQ(alert(), nullptr);
    }
}

TEST_F(Alerts, AResultLineCarryingFileNamesIsShownAsItStands) {
    // Qt's message box by default guesses whether a text is rich, so a file name that holds tags
    // could be rendered instead of shown.
    for (const QString& name : {testkit::kImageMarkup, testkit::kBoldMarkup}) {
        SCOPED_TRACE(name.toStdString());
        const QString line = QStringLiteral("Backup udah disimpan sebagai %1.json.").arg(name);
        runtime->settings()->operationMessage = line.toStdString();
        EXPECT_EQ(message(), line.toStdString());
        testkit::expectShownAsPlainText(alert(), line);
        press("OK");
    }
}

TEST_F(Alerts, OneAlertAtATimeInTableOrderAndEachGoesWhenItsModelMovesOn) {
    const auto& settings = runtime->settings();
    settings->operationMessage = std::string("Clipboard udah dikosongin.");
    ASSERT_EQ(title(), "Velmo");
    // An earlier alert does not push the one on screen away; it comes next.
    models().catModeViewModel->state = FeatureState::awaitingConfirmation;
    EXPECT_EQ(title(), "Velmo");
    // Clearing the result is enough to bring up the waiting confirmation; its model is not touched
    // again.
    press("OK");
    EXPECT_EQ(title(), "Aktifkan Cat Mode?");
    // Changed by other means (the status-bar menu, a recovery): the alert goes without a button.
    models().catModeViewModel->cancelConfirmation();
    EXPECT_EQ(alert(), nullptr);

    // The same hand-over, except that the first alert goes because its model is cleared and not
    // through its button.
    settings->operationMessage = std::string("a");
    models().finderBackspaceViewModel->failureMessage = std::string("b");
    settings->operationMessage = std::nullopt;
    EXPECT_EQ(title(), "Delete Key to Trash gagal");
}

TEST_F(Alerts, AConfirmationClosedByTheWindowSystemComesBackAFailureIsDismissed) {
    const auto vm = models().reverseScrollViewModel;
    vm->state = FeatureState::awaitingConfirmation;
    auto* shown = alert();
    // Closes the box without any button, as a window manager would.
    shown->close();
    QApplication::processEvents();
    // A close is no answer to the question: the state keeps waiting, so the alert has to return.
    EXPECT_EQ(vm->state.get(), FeatureState::awaitingConfirmation);
    // Asks the view again instead of using the old pointer, since the alert may have come back as
    // a new box.
    ASSERT_NE(alert(), nullptr);
    EXPECT_TRUE(alert()->isVisible());
    EXPECT_EQ(title(), "Aktifkan Reverse Scroll?");
    press("Batal");

    // State and message are both set, so that the dismissal below can be seen to reset each of
    // them.
    vm->state = FeatureState::failed("x");
    vm->failureMessage = std::string("x");
    // With a failure there is nothing left to decide, so closing the box does what OK does.
    alert()->close();
    QApplication::processEvents();
    EXPECT_EQ(vm->state.get(), FeatureState::inactive);
    EXPECT_EQ(vm->failureMessage.get(), std::nullopt);
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(Alerts, TheResetConfirmationResetsOnlyThroughItsDestructiveButton) {
    int resets = 0;
    actions.resetSettings = [&] { ++resets; };
    // The view from SetUp was built before this action was set, so it is built again to take up
    // the counter.
    makeView();
    view->setShowResetConfirmation(true);
    EXPECT_EQ(title(), "Reset seluruh pengaturan?");
    EXPECT_EQ(message(), "Semua tweak bakal dimatiin dan pengaturan balik seperti awal.");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Batal:cancel", "Reset:destructive"}));
    press("Batal");
    EXPECT_EQ(resets, 0);
    // Either button also takes back the request, which lets the second round below raise the alert
    // anew.
    EXPECT_FALSE(view->showResetConfirmation());
    EXPECT_EQ(alert(), nullptr);

    view->setShowResetConfirmation(true);
    press("Reset");
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(view->showResetConfirmation());
    EXPECT_EQ(alert(), nullptr);
}
