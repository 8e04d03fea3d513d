// The Shortcuts page on the simulated host: its sections and rows, the recorder of each row against the
// hot-key facility and the stored assignments, and the details that follow the utility view model.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <optional>
#include <set>

#include "MainViewFixture.h"
#include "ui/ElidedLabel.h"
#include "ui/FeatureToggleRow.h"
#include "ui/ShortcutRecorderButton.h"
#include "ui/ShortcutRecorderView.h"

using namespace velmo;

namespace {

struct ShortcutsPage : testkit::MainViewFixture {
    QScrollArea* page() const { return view->page(SidebarDestination::shortcuts); }
    // The row whose title is the given one, of any kind.
    QWidget* row(const QString& title) const {
        for (auto* label : page()->findChildren<QLabel*>("rowTitle"))
            if (label->text() == title) return label->parentWidget()->parentWidget();
        for (auto* found : page()->findChildren<FeatureToggleRow*>())
            if (found->title() == title) return found;
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }
    ShortcutRecorderButton* recorder(const QString& title) const {
        // The recorder classes carry no meta-object of their own: find them by name, check by type.
        auto* view = dynamic_cast<ShortcutRecorderView*>(row(title)->findChild<QWidget*>("shortcutRecorder"));
        return view ? view->button() : nullptr;
    }
    QToolButton* reset(const QString& title) const {
        return row(title)->findChild<QToolButton*>("resetButton");
    }
    QPushButton* button(const QString& title, const char* name = "runButton") const {
        return row(title)->findChild<QPushButton*>(name);
    }
    QString detail(const QString& title) const {
        if (auto* toggle = qobject_cast<FeatureToggleRow*>(row(title))) return toggle->secondLine()->text();
        return row(title)->findChild<ElidedLabel*>("rowDetail")->text();
    }
    // What the recorder hands its owner when the user finishes a recording.
    void record(const QString& title, std::optional<KeyboardShortcut> shortcut) {
        recorder(title)->onChange(shortcut);
    }
    UtilityViewModel& utilities() const { return *models().utilityViewModel; }
    AppSettings& settings() const { return *models().appSettings; }
    std::optional<std::string> message() const { return settings().operationMessage.get(); }
    // GCC 12 takes the empty optional moved in here for an uninitialised string once this is inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    void clearMessage() {
        settings().operationMessage = std::nullopt;
        settings().operationFailed = false;
    }
#pragma GCC diagnostic pop
};

const KeyboardShortcut commandK(40, KeyboardShortcut::Modifiers::command);
const KeyboardShortcut optionJ(38, KeyboardShortcut::Modifiers::option);

}  // namespace

TEST_F(ShortcutsPage, EverySectionInOrderAndEveryRow) {
    makeView();
    EXPECT_EQ(page()->findChild<QLabel*>("pageTitle")->text(), "Shortcuts");
    QStringList headers;
    for (auto* label : page()->findChildren<QLabel*>("sectionHeader")) headers << label->text();
    EXPECT_EQ(headers, QStringList({"Panel", "Clipboard", "Screen", "Cleaning Mode", "Windows",
                                    "File Manager", "Color", "Audio"}));

    // Every row below the switch of Clipboard History, in page order: a shortcut row records for its
    // action and runs with its button; an action row has a button of its own and no recorder.
    using A = ShortcutAction;
    const struct Row {
        const char* title;
        const char* detail;
        std::optional<ShortcutAction> action;
        const char* button;
    } rows[] = {
        {"Panel Access", "Cari dan buka ikon yang kesembunyi atau kehabisan ruang di panel.",
         A::showMenuBarAccess, "Open"},
        {"Open Clipboard History", "Buka popup buat cari dan copy lagi item sebelumnya.",
         A::showClipboardHistory, "Open"},
        {"Clear History", "Hapus semua riwayat clipboard dari komputer ini.", std::nullopt, "Clear"},
        {"Clear Clipboard", "Kosongin clipboard sekarang juga.", A::clearClipboard, "Run"},
        {"Auto Clear Clipboard", "Kosongin clipboard otomatis. Clipboard History juga bakal dimatiin.",
         A::toggleAutoClearClipboard, "Run"},
        {"Start Screen Saver", "Nyalain screen saver sekarang.", A::startScreenSaver, "Run"},
        {"Sleep Displays", "Matiin layar tanpa bikin komputer ini ikut tidur.", A::sleepDisplays, "Run"},
        {"Show Desktop", "Tampilin desktop, sat-set.", A::showDesktop, "Run"},
        {"Center All Windows", "Balikin semua window yang nyasar ke tengah layar.", A::centerAllWindows,
         "Run"},
        {"Minimize All", "Minimize semua window sekaligus.", A::minimizeAll, "Run"},
        {"Minimize All Except Active", "Biarkan window aktif, minimize yang lain.",
         A::minimizeAllExceptActive, "Run"},
        {"Isolate Window", "Fokusin window depan, singkirin yang lain dulu.", A::isolateWindow, "Run"},
        {"Close All File Manager Windows", "Tutup semua window file manager. Aplikasi lain nggak ikut.",
         A::closeAllFinderWindows, "Run"},
        {"Undo Window Changes", "Balikin perubahan window terakhir seperti semula.", std::nullopt, "Undo"},
        {"Pick Color", "Comot warna dari layar, lalu copy kode HEX dan RGB-nya.", A::pickColor, "Run"},
        {"Mute Sound", "Bisuin semua suara komputer ini sekali klik.", A::toggleSoundMute, "Run"},
        {"Mute Microphone", "Matiin mikrofon biar suaramu nggak ikut bocor.", A::toggleMicrophoneMute, "Run"},
        {"Cycle Audio Output", "Pindahin suara ke speaker, headphone, atau perangkat berikutnya.",
         A::cycleAudioOutput, "Run"},
    };
    // The table's rows come in page order; the status menu's runs stand between them.
    QStringList titles;
    for (auto* label : page()->findChildren<QLabel*>("rowTitle")) titles << label->text();
    EXPECT_EQ(titles.indexOf("Clipboard History"), 1);  // the switch's row, after Panel Access
    qsizetype at = -1;
    for (const auto& row : rows) {
        const qsizetype found = titles.indexOf(row.title, at + 1);
        EXPECT_NE(found, -1) << row.title << " is missing or out of order";
        if (found != -1) at = found;
    }
    // The status menu's runs without a shortcut of their own have a run button and no recorder.
    for (const char* title : {"Capture Area", "Capture Window", "Capture Full Screen", "Mulai Cleaning Mode",
                              "Show / Hide Hidden Files", "New Text File", "Open in Terminal"}) {
        ASSERT_NE(row(title), nullptr) << title;
        EXPECT_EQ(row(title)->findChild<QWidget*>("shortcutRecorder"), nullptr) << title;
    }
    for (const char* title : {"Capture Area", "Show / Hide Hidden Files"})
        EXPECT_NE(button(title, "runButton"), nullptr) << title;
    // The same word as the Tweaks page's row for the same files.
    EXPECT_EQ(detail("Show / Hide Hidden Files").toStdString(),
              "Tampilin atau sembunyiin file rahasia di file manager.");

    // A letter of its own for each recorder (the key codes of a, s, d, …), with Ctrl+Alt.
    const std::uint16_t letters[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 31};
    std::size_t next = 0;
    std::set<ShortcutAction> recorded;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(detail(row.title), row.detail);
        QWidget* recorderView = this->row(row.title)->findChild<QWidget*>("shortcutRecorder");
        EXPECT_EQ(button(row.title, row.action ? "runButton" : "rowButton")->text(), row.button);
        if (!row.action) {
            EXPECT_EQ(recorderView, nullptr);
            continue;
        }
        ASSERT_NE(recorderView, nullptr);
        const KeyboardShortcut shortcut(
            letters[next++], KeyboardShortcut::Modifiers::control | KeyboardShortcut::Modifiers::option);
        record(row.title, shortcut);
        EXPECT_EQ(utilities().shortcut(*row.action), shortcut);
        recorded.insert(*row.action);
    }
    // Sixteen recorders, one for each action.
    EXPECT_EQ(recorded.size(), allShortcutActions.size());
    EXPECT_EQ(page()->findChildren<QWidget*>("shortcutRecorder").size(), allShortcutActions.size());
    EXPECT_EQ(message(), std::nullopt);
    EXPECT_EQ(button("Clear History", "rowButton")->property("buttonRole").toString(), "destructive");
    EXPECT_EQ(button("Undo Window Changes", "rowButton")->property("buttonRole").toString(), "");
}

TEST_F(ShortcutsPage, AnActionWithoutShortcutCanBeRunAndNotReset) {
    makeView();
    EXPECT_EQ(recorder("Clear Clipboard")->text(), "Record Shortcut");
    EXPECT_EQ(row("Clear Clipboard")->findChild<QWidget*>("shortcutRecorder")->size(), QSize(150, 24));
    QToolButton* resetButton = reset("Clear Clipboard");
    EXPECT_FALSE(resetButton->isEnabled());
    EXPECT_EQ(resetButton->toolTip(), "Reset shortcut");
    EXPECT_EQ(resetButton->accessibleName(), "Reset shortcut Clear Clipboard");
    EXPECT_TRUE(resetButton->autoRaise());
    sim.pasteboard->setString("secret");
    button("Clear Clipboard")->click();
    EXPECT_EQ(message(), "Clipboard udah dikosongin.");
    EXPECT_FALSE(settings().operationFailed.get());
}

TEST_F(ShortcutsPage, ARefusedCombinationKeepsTheOldShortcut) {
    makeView();
    record("Clear Clipboard", commandK);
    EXPECT_EQ(utilities().shortcut(ShortcutAction::clearClipboard), commandK);
    EXPECT_EQ(recorder("Clear Clipboard")->text(), QString::fromStdString(commandK.displayName()));
    EXPECT_TRUE(reset("Clear Clipboard")->isEnabled());
    EXPECT_EQ(message(), std::nullopt);

    sim.hotKeys->takeBySystem({optionJ.keyCode, optionJ.modifiers.rawValue});
    record("Clear Clipboard", optionJ);
    EXPECT_EQ(message(), "Shortcut ini udah dipake desktop atau aplikasi lain. Coba kombinasi lain.");
    EXPECT_TRUE(settings().operationFailed.get());
    EXPECT_EQ(utilities().shortcut(ShortcutAction::clearClipboard), commandK);
    EXPECT_EQ(recorder("Clear Clipboard")->text(), QString::fromStdString(commandK.displayName()));

    // The stored combination recorded again is accepted without a word.
    clearMessage();
    record("Clear Clipboard", commandK);
    EXPECT_EQ(message(), std::nullopt);
    EXPECT_EQ(utilities().shortcut(ShortcutAction::clearClipboard), commandK);
    // The registered combination runs the row's operation.
    EXPECT_TRUE(sim.hotKeys->press({commandK.keyCode, commandK.modifiers.rawValue}));
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(message(), "Clipboard udah dikosongin.");
}

// A Wayland desktop without the GlobalShortcuts portal answers after the page is built: every recorder
// is locked with the reason, the stored shortcuts stay, and the run buttons still run.
TEST_F(ShortcutsPage, ASessionWithoutGlobalShortcutsLocksTheRecordersButNotTheRunButtons) {
    makeView();
    record("Clear Clipboard", commandK);
    const QString reason = UtilityViewModel::kShortcutsUnavailableText;
    EXPECT_TRUE(row("Clear Clipboard")->findChild<QLabel*>("lockNote")->isHidden());

    sim.hotKeys->answerSessionAvailability(false);
    for (const char* title : {"Clear Clipboard", "Pick Color", "Panel Access"}) {
        SCOPED_TRACE(title);
        auto* note = row(title)->findChild<QLabel*>("lockNote");
        EXPECT_FALSE(note->isHidden());
        EXPECT_EQ(note->text(), reason);
        EXPECT_FALSE(row(title)->findChild<QWidget*>("shortcutRecorder")->isEnabled());
        EXPECT_FALSE(reset(title)->isEnabled());
        EXPECT_TRUE(button(title)->isEnabled());
    }
    EXPECT_EQ(settings().shortcutAssignments.get().at(ShortcutAction::clearClipboard), commandK);

    // Registering again at the next launch blames no combination; a recording that still arrives says
    // why it cannot work.
    utilities().reloadShortcuts();
    EXPECT_EQ(message(), std::nullopt);
    record("Pick Color", optionJ);
    EXPECT_EQ(message().value_or(""), reason.toStdString());
    EXPECT_EQ(utilities().shortcut(ShortcutAction::pickColor), std::nullopt);
    clearMessage();
    button("Clear Clipboard")->click();
    EXPECT_EQ(message(), "Clipboard udah dikosongin.");

    // A session that has not answered yet locks nothing.
    sim.hotKeys->answerSessionAvailability(std::nullopt);
    EXPECT_TRUE(row("Pick Color")->findChild<QLabel*>("lockNote")->isHidden());
    EXPECT_TRUE(row("Pick Color")->findChild<QWidget*>("shortcutRecorder")->isEnabled());
}

// A Wayland session lets no program arrange other programs' windows: the Windows section is locked with
// the reason, and the actions, from wherever they come, say so instead of "no window" or a permission.
TEST_F(ShortcutsPage, WithoutWindowArrangementTheWindowsRowsAreLockedAndTheActionsSayWhy) {
    sim.workspace->setCanArrangeWindows(false);
    runtime = AppRuntime::make(sim.host());
    makeView();
    const QString reason = WindowService::kSessionUnavailableText;
    for (const char* title : {"Center All Windows", "Minimize All", "Minimize All Except Active",
                              "Isolate Window", "Close All File Manager Windows", "Undo Window Changes"}) {
        SCOPED_TRACE(title);
        auto* note = row(title)->findChild<QLabel*>("lockNote");
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->isHidden());
        EXPECT_EQ(note->text(), reason);
        for (auto* control : row(title)->findChildren<QAbstractButton*>()) EXPECT_FALSE(control->isEnabled());
    }
    // A sync of the page keeps the lock.
    record("Pick Color", commandK);
    EXPECT_FALSE(row("Minimize All")->findChild<QWidget*>("shortcutRecorder")->isEnabled());
    EXPECT_TRUE(row("Pick Color")->findChild<QWidget*>("shortcutRecorder")->isEnabled());
    EXPECT_TRUE(button("Pick Color")->isEnabled());

    clearMessage();
    utilities().centerAllWindows();
    EXPECT_EQ(message().value_or(""), reason.toStdString());
    clearMessage();
    utilities().minimizeAll();
    EXPECT_EQ(message().value_or(""), reason.toStdString());
    EXPECT_TRUE(settings().operationFailed.get());
}

// A Wayland session can neither put the displays to sleep nor show the desktop: both rows are locked
// with their reasons when the page is built. The captures lock once the desktop says it takes no
// screenshots for programs, an answer that comes after the page is there.
TEST_F(ShortcutsPage, WhatAWaylandSessionCannotRunIsLockedWithItsReason) {
    sim.playWaylandSession();
    sim.screenCapturer->answerAvailability(std::nullopt);
    runtime = AppRuntime::make(sim.host());
    makeView();
    const auto lock = [&](const QString& title) -> std::optional<QString> {
        auto* note = row(title)->findChild<QLabel*>("lockNote");
        if (!note || note->isHidden()) return std::nullopt;
        return note->text();
    };
    const auto runnable = [&](const QString& title) {
        auto* run = button(title);
        return run && run->isEnabled();
    };
    EXPECT_EQ(lock("Sleep Displays"), QString(UtilityViewModel::kDisplaySleepSessionText));
    EXPECT_EQ(lock("Show Desktop"), QString(ScreenService::kShowDesktopSessionText));
    EXPECT_FALSE(runnable("Sleep Displays"));
    EXPECT_FALSE(runnable("Show Desktop"));
    EXPECT_FALSE(row("Show Desktop")->findChild<QWidget*>("shortcutRecorder")->isEnabled());
    EXPECT_TRUE(runnable("Start Screen Saver"));
    EXPECT_EQ(lock("Start Screen Saver"), std::nullopt);
    const QStringList captures = {"Capture Area", "Capture Window", "Capture Full Screen"};
    for (const auto& title : captures) {
        EXPECT_EQ(lock(title), std::nullopt) << title.toStdString();
        EXPECT_TRUE(runnable(title)) << title.toStdString();
    }

    sim.screenCapturer->answerAvailability(false);
    for (const auto& title : captures) {
        EXPECT_EQ(lock(title), QString(ScreenCaptureService::kSessionUnavailableText)) << title.toStdString();
        EXPECT_FALSE(runnable(title)) << title.toStdString();
    }
}

TEST_F(ShortcutsPage, ResetRemovesOnlyItsOwnShortcut) {
    makeView();
    record("Pick Color", commandK);
    record("Mute Sound", optionJ);
    reset("Pick Color")->click();
    EXPECT_EQ(utilities().shortcut(ShortcutAction::pickColor), std::nullopt);
    EXPECT_EQ(utilities().shortcut(ShortcutAction::toggleSoundMute), optionJ);
    EXPECT_EQ(recorder("Pick Color")->text(), "Record Shortcut");
    EXPECT_FALSE(reset("Pick Color")->isEnabled());
    EXPECT_TRUE(reset("Mute Sound")->isEnabled());
    ASSERT_EQ(sim.hotKeys->registrations().size(), 1u);
    // What the next launch reads.
    AppSettings reloaded(settings().defaults());
    EXPECT_EQ(reloaded.shortcutAssignments.get().size(), 1u);
    EXPECT_EQ(reloaded.shortcutAssignments.get().at(ShortcutAction::toggleSoundMute), optionJ);
}

TEST_F(ShortcutsPage, ClipboardDetailsFollowTheModel) {
    makeView();
    EXPECT_EQ(detail("Clipboard History"),
              "Simpan teks, link, dan file yang pernah kamu copy sampai 7 hari.");
    utilities().setAutoClearClipboard(true);
    EXPECT_EQ(detail("Auto Clear Clipboard"),
              "Aktif; Clipboard History dimatiin dan dibersihin biar lebih privat.");

    // Turning the history on ends auto-clear.
    auto* history = qobject_cast<FeatureToggleRow*>(row("Clipboard History"));
    history->toggle()->click();
    EXPECT_TRUE(utilities().clipboardHistoryEnabled.get());
    EXPECT_FALSE(utilities().autoClearClipboard.get());
    EXPECT_EQ(detail("Auto Clear Clipboard"),
              "Kosongin clipboard otomatis. Clipboard History juga bakal dimatiin.");
    for (const int count : {0, 1, 12345}) {
        utilities().clipboardHistoryCount = count;
        EXPECT_EQ(detail("Clipboard History"),
                  QString("Aktif; %1 item tersimpan aman sampai 7 hari.").arg(count));
    }

    // The history's own button, and the hook of the panel only when there is one.
    utilities().onShowClipboardHistory = nullptr;
    button("Open Clipboard History")->click();
    int opened = 0;
    utilities().onShowClipboardHistory = [&opened] { ++opened; };
    button("Open Clipboard History")->click();
    EXPECT_EQ(opened, 1);
}

// However the switch is turned, the setting follows: an assistive technology's Toggle changes the
// switch without a click.
TEST_F(ShortcutsPage, TheClipboardHistorySwitchTurnsTheSettingWhateverTurnsIt) {
    makeView();
    SwitchButton* history = qobject_cast<FeatureToggleRow*>(row("Clipboard History"))->toggle();
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"assistive Toggle", [&] { testkit::accessibleToggle(history); }},
        {"Space key", [&] { QTest::keyClick(history, Qt::Key_Space); }},
        {"click", [&] { history->click(); }},
    };
    for (const auto& [way, turn] : ways) {
        for (const bool on : {true, false}) {
            turn();
            EXPECT_EQ(utilities().clipboardHistoryEnabled.get(), on) << way;
            EXPECT_EQ(history->isChecked(), on) << way;
            EXPECT_EQ(settings().defaults()->boolean("clipboard.history.enabled"), on) << way;
        }
    }
}

TEST_F(ShortcutsPage, WhereTheSessionDoesNotTellOfCopiesTheHistoryRowSaysSoInsteadOfAktif) {
    sim.pasteboard->watchKind = platform::PasteboardWatch::unavailable;
    makeView();
    qobject_cast<FeatureToggleRow*>(row("Clipboard History"))->toggle()->click();
    ASSERT_TRUE(utilities().clipboardHistoryEnabled.get());
    utilities().clipboardHistoryCount = 3;
    EXPECT_EQ(
        detail("Clipboard History"),
        "Clipboard nggak bisa dipantau di sesi ini, jadi copy-an dari aplikasi lain bisa kelewat. 3 item "
        "tersimpan aman sampai 7 hari.");
}

// The service's storage changes without the view model: the row follows it all the same.
TEST_F(ShortcutsPage, TheHistoryRowSaysWhenTheHistoryIsNotStoredAndWhy) {
    makeView();
    qobject_cast<FeatureToggleRow*>(row("Clipboard History"))->toggle()->click();
    utilities().clipboardHistoryCount = 2;
    const struct {
        ClipboardHistoryStorage storage;
        const char* detail;
    } cases[] = {
        {ClipboardHistoryStorage::keyringPrompt,
         "Aktif; 2 item belum disimpan: keyring baru lagi disiapin, isi dulu password-nya di jendela "
         "keyring."},
        {ClipboardHistoryStorage::keyringDismissed,
         "Aktif; 2 item belum disimpan karena keyring-nya batal dibikin, jadi bakal hilang pas Velmo "
         "ditutup. Buka Clipboard History buat coba lagi."},
        {ClipboardHistoryStorage::keyringLocked,
         "Aktif; 2 item belum disimpan soalnya keyring masih kekunci atau nggak bisa dihubungi; nanti "
         "disimpan begitu keyring kebuka."},
        {ClipboardHistoryStorage::stored, "Aktif; 2 item tersimpan aman sampai 7 hari."},
    };
    for (const auto& c : cases) {
        utilities().clipboardHistory()->storage = c.storage;
        EXPECT_EQ(detail("Clipboard History"), c.detail);
    }
}

TEST_F(ShortcutsPage, MuteDetailsFlipAfterARunAndStayAfterAFailure) {
    sim.audioDevices->table[1] = {"Speakers", 2, true, false, true};
    sim.audioDevices->defaultOutput = 1;
    makeView();
    EXPECT_EQ(detail("Mute Sound"), "Bisuin semua suara komputer ini sekali klik.");
    button("Mute Sound")->click();
    EXPECT_EQ(detail("Mute Sound"), "Suara komputer ini lagi bisu. Jalankan lagi buat nyalain.");
    EXPECT_EQ(message(), std::nullopt);
    sim.audioDevices->table[1].muteWritable = false;
    button("Mute Sound")->click();
    EXPECT_EQ(message(), "Status mute belum bisa diubah.");
    EXPECT_EQ(detail("Mute Sound"), "Suara komputer ini lagi bisu. Jalankan lagi buat nyalain.");
}

TEST_F(ShortcutsPage, OpenOfMenuBarAccessCallsTheWindowsAction) {
    int shown = 0;
    actions.showMenuBarAccess = [&shown] { ++shown; };
    makeView();
    button("Panel Access")->click();
    EXPECT_EQ(shown, 1);
}

TEST_F(ShortcutsPage, UndoRestoresTheLastCentringOnceThenHasNothingToUndo) {
    grantPermissions();
    sim.accessibility->setProcessTrusted(true);
    platform::RunningApplication application;
    application.processIdentifier = 42;
    sim.workspace->setRunningApplications({application});
    auto window = sim.accessibility->makeElement();
    window->set("AXPosition", platform::AccessibilityPoint{3000, 2000});
    window->set("AXSize", platform::AccessibilitySize{400, 300});
    window->set("AXMinimized", false);
    window->set("AXSubrole", std::string("AXStandardWindow"));
    sim.accessibility->application(42)->set("AXWindows", platform::AccessibilityElementList{window});
    makeView();

    button("Center All Windows")->click();
    EXPECT_EQ(message(), "Semua window udah dibalikin ke tengah.");
    QPushButton* undo = button("Undo Window Changes", "rowButton");
    undo->click();
    EXPECT_EQ(message(), "Susunan window udah dibalikin seperti tadi.");
    EXPECT_FALSE(settings().operationFailed.get());
    undo->click();
    EXPECT_EQ(message(), "Belum ada perubahan window yang bisa dibatalin.");
    EXPECT_TRUE(settings().operationFailed.get());
    EXPECT_TRUE(undo->isEnabled());
}

// Cleaning Mode for a chosen time, as the status menu starts it: the picker is the auto exit, the
// button asks for the mode, and stays off while the mode runs.
TEST_F(ShortcutsPage, CleaningModeStartsForTheChosenTime) {
    grantPermissions();
    makeView();
    auto* picker = row("Mulai Cleaning Mode")->findChild<QComboBox*>("cleaningModeMinutes");
    ASSERT_NE(picker, nullptr);
    const int five = picker->findData(5);
    ASSERT_GE(five, 0);
    picker->setCurrentIndex(five);
    Q_EMIT picker->activated(five);
    EXPECT_EQ(settings().cleaningModeAutoExitMinutes.get(), 5);

    const auto& mode = models().cleaningModeViewModel;
    button("Mulai Cleaning Mode")->click();
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(mode->state.get(), FeatureState::awaitingConfirmation);
    mode->confirmActivation();
    sim.mainLoop->runUntilIdle();
    ASSERT_EQ(mode->state.get(), FeatureState::active);
    EXPECT_FALSE(button("Mulai Cleaning Mode")->isEnabled());
    mode->deactivate();
    sim.mainLoop->runUntilIdle();
    EXPECT_TRUE(button("Mulai Cleaning Mode")->isEnabled());
}
