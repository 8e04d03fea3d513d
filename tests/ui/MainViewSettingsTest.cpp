// The Settings page over the runtime on the simulated host: its rows, the switches that show the store
// and spring back, the Hide Dock rule, the auto-exit picker, the update row's busy texts, the reset that
// only asks, the sheets its buttons open, and every action of the main window reaching its model.
#include <QComboBox>
#include <QLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include "MainViewFixture.h"
#include "app/VelmoAppDelegate.h"
#include "ui/ElidedLabel.h"
#include "ui/FeatureToggleRow.h"
#include "ui/UiTheme.h"
#include "ui/WindowModalSheet.h"

using namespace velmo;
namespace fs = std::filesystem;

namespace {

// A release client that always answers that the running version is the newest.
class CurrentRelease : public UpdateChecking {
public:
    // The answer is the same for whichever version is passed in, so a check ends with the "udah
    // paling baru" message and offers no update.
    UpdateCheckResult check(const std::string&, const UpdateCancellation&) override {
        return UpdateCheckResult::current();
    }
    // The exception is what drives the dialog into its failed phase when a test asks for an
    // installation.
    fs::path prepare(const AvailableUpdate&, const UpdateProgress&, const UpdateCancellation&) override {
        throw std::runtime_error("no update");
    }
};

struct SettingsPage : testkit::MainViewFixture {
    // Gives the tests direct access to the stored values, so they can check that a change reached
    // the store and not merely the AppSettings object. The base class is constructed first, so sim
    // is ready for this initialiser.
    std::shared_ptr<platform::sim::SimDefaults> standard = sim.defaults->domain("com.quintel.Velmo");

    // The base's runtime is replaced, so the actions have to be made again: the earlier ones were
    // made for the earlier runtime. The view is left to each test, because some change the
    // simulated host or the actions before makeView().
    void SetUp() override {
        MainViewFixture::SetUp();
        // With a release client, so that the update check has something to do.
        runtime = AppRuntime::make(sim.host(), nullptr, std::nullopt, std::make_shared<CurrentRelease>());
        actions = MainViewActions::make(runtime);
    }
    QScrollArea* page() const { return view->page(SidebarDestination::settings); }
    AppSettings& settings() const { return *runtime->settings(); }
    // The row whose title reads so.
    QWidget* row(const QString& title) const {
        // The title label sits in the "rowText" widget, and that sits in the row, hence two steps
        // up.
        for (auto* label : page()->findChildren<QLabel*>("rowTitle"))
            if (label->text() == title) return label->parentWidget()->parentWidget();
        // ADD_FAILURE is used because gtest's fatal assertions need a function that returns void.
        // The test is marked as failed and the caller gets null.
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }
    FeatureToggleRow* switchRow(const QString& title) const {
        // The cast gives null for a row that is not a switch, such as "Update Velmo".
        return qobject_cast<FeatureToggleRow*>(row(title));
    }
    QPushButton* button(const QString& title) const {
        return row(title)->findChild<QPushButton*>("rowButton");
    }
    void press(const QString& title) {
        button(title)->click();
        QApplication::processEvents();
    }
    QComboBox* picker() const { return page()->findChild<QComboBox*>("autoExitMinutes"); }
    // What the Hide Dock switch shows: on, operable.
    std::pair<bool, bool> hideDock() const {
        // The pair lets one comparison check both halves: {false, true} is off but operable,
        // {false, false} is off and locked.
        const auto* toggle = switchRow("Hide Taskbar Icon on Window Close")->toggle();
        return {toggle->isChecked(), toggle->isEnabled()};
    }
    // Waits for the release client's answers.
    void awaitUpdateResults(std::size_t count) {
        // The comparison is >=, so an answer that was delivered before the call counts as well.
        // The loop is then run until idle, so that whatever the answer set off is done before the
        // caller checks.
        ASSERT_TRUE(sim.mainLoop->runUntil([&] { return runtime->deliveredUpdateResults() >= count; }));
        sim.mainLoop->runUntilIdle();
    }
};

}  // namespace

TEST_F(SettingsPage, ThePageHasItsSectionsRowsButtonsAndTheClosingNote) {
    makeView();
    EXPECT_EQ(page()->findChild<QLabel*>("pageTitle")->text(), "Settings");
    // "title|detail|control" for each row; the control is the button's label with "!" for a destructive
    // one, "switch" or "picker".
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    for (auto* section : page()->findChildren<QWidget*>("section")) {
        sections.push_back({section->findChild<QLabel*>("sectionHeader")->text().toStdString(), {}});
        for (auto* text : section->findChildren<QWidget*>("rowText")) {
            QWidget* shape = text->parentWidget();
            // A row with none of the three controls leaves this empty, and the comparison at the
            // end fails on it.
            std::string control;
            if (auto* push = shape->findChild<QPushButton*>("rowButton"))
                control =
                    push->text().toStdString() + (push->property("buttonRole") == "destructive" ? "!" : "");
            else if (qobject_cast<FeatureToggleRow*>(shape))
                control = "switch";
            else if (shape->findChild<QComboBox*>())
                control = "picker";
            sections.back().second.push_back(
                text->findChild<QLabel*>("rowTitle")->text().toStdString() + "|" +
                text->findChild<ElidedLabel*>("rowDetail")->text().toStdString() + "|" + control);
        }
        // The three sections have 8, 4 and 1 rows and so 7, 3 and 0 dividers.
        EXPECT_EQ(section->findChildren<QWidget*>("rowDivider").size() + 1, sections.back().second.size());
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Application",
         {"Launch at Login|Velmo otomatis jalan pas nyalain/restart.|switch",
          "Run in Background|Velmo tetep jalan di belakang, tweaks tetep aktif.|switch",
          "Show Panel Icon|Velmo bisa diakses dari ikonnya di panel.|switch",
          "Hide Taskbar Icon on Window Close|Sembunyikan ikon dari taskbar pas window Velmo ditutup.|switch",
          "Automatic Updates|Download update resmi otomatis. Kamu tetep pegang tombol pasangnya.|switch",
          "Update Velmo|Cek update, download, lalu buka installer resminya.|Check Update",
          "Panduan Setup|Cek izin Velmo di desktop ini dan buka pengaturan yang dibutuhkan.|Buka Panduan",
          "Cleaning / Cat Mode auto exit|Keluar otomatis, jaga-jaga kalau kamu lupa.|picker"}},
        {"Backup & Recovery",
         {"Backup Settings…|Simpan pengaturan Velmo buat jaga-jaga.|Backup",
          "Restore Settings…|Kembalikan pengaturan Velmo dari file backup.|Restore",
          "Turn Off All Tweaks|Matiin semua tweak yang lagi aktif.|Apply!",
          "Reset Velmo|Balikin semua pengaturan seperti baru.|Reset!"}},
        {"Uninstall",
         {"Uninstall Velmo|Matikan File Manager Extension, bersihkan data Velmo, lalu pindahkan aplikasinya "
          "ke Trash.|Mulai!"}},
    };
    // The expected list fixes the order on the page too, so moving a row or a section means
    // changing it here.
    EXPECT_EQ(sections, expected);

    // The note closes the page, in the caption style and the secondary colour.
    auto* note = page()->findChild<QLabel*>("closingNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(),
              "Cleaning Mode, Cat Mode, Keep Awake, dan fitur sementara lain nggak bakal nyala sendiri.");
    EXPECT_EQ(note->textFormat() == Qt::RichText, false);
    const QLayout* column = note->parentWidget()->layout();
    EXPECT_EQ(column->indexOf(note), column->count() - 2);  // then only the stretch
    EXPECT_EQ(note->font().pointSizeF(), UiTheme::font(UiTheme::TextStyle::caption).pointSizeF());
    // The expected colour is worked out from the note's own palette, so the check holds under a
    // light or a dark theme.
    EXPECT_EQ(note->palette().color(QPalette::WindowText),
              UiTheme::color(UiTheme::SemanticColor::secondaryLabel, note->palette()));
}

TEST_F(SettingsPage, HideDockIsOperableOnlyWhileRunInBackgroundAndTheMenuBarIconAreBothOn) {
    makeView();
    // These defaults are the starting point of the test: with both on, Hide Dock is operable, and
    // it is on by default.
    ASSERT_TRUE(settings().runInBackground());
    ASSERT_TRUE(settings().showMenuBarIcon());
    EXPECT_EQ(hideDock(), std::make_pair(true, true));
    // Hide Dock is first switched off by itself. It stays operable, which shows that the lock
    // comes from the other two switches and not from its own state.
    switchRow("Hide Taskbar Icon on Window Close")->toggle()->click();
    EXPECT_EQ(hideDock(), std::make_pair(false, true));
    EXPECT_EQ(standard->boolean("app.hideDockIconOnWindowClose"), false);

    // Each of the two switched off takes Hide Dock off with it and locks it; both on again unlock it, off.
    for (const char* title : {"Run in Background", "Show Panel Icon"}) {
        SCOPED_TRACE(title);
        // Each round begins with Hide Dock off and operable, so this click turns it on. Without it
        // the round could not show that the other switch takes it off.
        switchRow("Hide Taskbar Icon on Window Close")->toggle()->click();
        ASSERT_TRUE(settings().hideDockIconOnWindowClose());
        switchRow(title)->toggle()->click();
        EXPECT_FALSE(switchRow(title)->toggle()->isChecked());
        EXPECT_EQ(hideDock(), std::make_pair(false, false));
        EXPECT_EQ(standard->boolean("app.hideDockIconOnWindowClose"), false);
        // Switching the other one back on lifts the lock but does not bring back the earlier "on".
        // The round ends in {false, true}, the state in which the next one begins.
        switchRow(title)->toggle()->click();
        EXPECT_TRUE(switchRow(title)->toggle()->isChecked());
        EXPECT_EQ(hideDock(), std::make_pair(false, true));
    }
}

// The panel icon's row says when this session's panel shows no icons, and follows a tray host that
// comes or goes while the page is open; with the icon off there is nothing to miss.
TEST_F(SettingsPage, ThePanelIconsRowSaysWhenNoPanelShowsIt) {
    const QString usual = "Velmo bisa diakses dari ikonnya di panel.";
    // The tray is made unavailable before the runtime starts, so the page is built with that state
    // already in place. The later changes go through setTrayAvailable() while the page is open.
    sim.statusItems->trayAvailable = false;
    runtime->start();
    makeView();
    // Reads the label at each call, so the same lambda shows the text before and after a change.
    const auto detail = [&] { return switchRow("Show Panel Icon")->secondLine()->text(); };
    EXPECT_EQ(detail(), MainView::kPanelIconUnseenText);
    // The missing panel changes the text alone: the switch stays operable, and the user can still
    // turn the icon off, as happens below.
    EXPECT_TRUE(switchRow("Show Panel Icon")->toggle()->isEnabled());
    sim.statusItems->setTrayAvailable(true);
    EXPECT_EQ(detail(), usual);
    sim.statusItems->setTrayAvailable(false);
    EXPECT_EQ(detail(), MainView::kPanelIconUnseenText);
    switchRow("Show Panel Icon")->toggle()->click();
    EXPECT_FALSE(settings().showMenuBarIcon());
    // The tray is still unavailable here. The usual text is back because the icon is now switched
    // off.
    EXPECT_EQ(detail(), usual);
}

TEST_F(SettingsPage, APageBuiltAtItsFirstShowStartsFromTheCurrentStateAndFollowsIt) {
    makeView();
    // Only the page on screen exists at first: the others are built when first shown or asked for.
    EXPECT_EQ(view->detail()->count(), 1);
    // The change is made while the Settings page does not exist yet, so the page cannot have
    // received it as an update and has to read the state when it is built.
    actions.setRunInBackground(false);
    QApplication::processEvents();

    view->setSelection(SidebarDestination::settings);
    // page() asks for the same page that setSelection() has just shown. The count of 2 after it
    // proves that asking did not build another.
    EXPECT_EQ(view->detailView(), page());
    EXPECT_EQ(view->detail()->count(), 2);
    EXPECT_FALSE(switchRow("Run in Background")->toggle()->isChecked());
    EXPECT_EQ(hideDock(), std::make_pair(false, false));

    // Now the page exists, and the same setting has to reach it as a change. Hide Dock is unlocked
    // but stays off, as it does after a click on the switch.
    actions.setRunInBackground(true);
    QApplication::processEvents();
    EXPECT_TRUE(switchRow("Run in Background")->toggle()->isChecked());
    EXPECT_EQ(hideDock(), std::make_pair(false, true));
    // Asked for again, the same page: nothing is built twice.
    view->setSelection(SidebarDestination::tweaks);
    // The count stays at 2 although the tweaks page was selected in between, so that page must be
    // the one that was on screen at first.
    view->setSelection(SidebarDestination::settings);
    EXPECT_EQ(view->detail()->count(), 2);
}

TEST_F(SettingsPage, AFailedLaunchAtLoginSpringsBackAndTheFailureComesUp) {
    makeView();
    FeatureToggleRow* launch = switchRow("Launch at Login");
    // Only the next request fails, so the first click is refused and the second one below goes
    // through with no further preparation.
    sim.loginItems->failNext("Ditolak sistem");
    launch->toggle()->click();
    // The click had already turned the switch, so seeing it off means that it was set back to what
    // the settings hold.
    EXPECT_FALSE(launch->toggle()->isChecked());
    EXPECT_FALSE(settings().launchAtLogin());
    ASSERT_NE(view->presentedAlert(), nullptr);
    EXPECT_EQ(view->presentedAlert()->text(), "Tindakan Gagal");
    EXPECT_EQ(view->presentedAlert()->informativeText(), "Launch at Login gagal diubah: Ditolak sistem");
    // The failure is dismissed before the second attempt, so that the alert checked afterwards can
    // be told to come from the success.
    view->presentedAlert()->buttons().front()->click();
    QApplication::processEvents();

    launch->toggle()->click();
    EXPECT_TRUE(launch->toggle()->isChecked());
    // A successful change shows in three places: the switch, the login item of the simulated
    // system and the stored value.
    EXPECT_EQ(sim.loginItems->currentStatus, platform::LoginItemStatus::enabled);
    EXPECT_EQ(standard->boolean("app.launchAtLogin"), true);
    ASSERT_NE(view->presentedAlert(), nullptr);
    EXPECT_EQ(view->presentedAlert()->text(), "Velmo");
}

// An assistive technology's Toggle turns the switch without a click: the refusal shows all the same.
TEST_F(SettingsPage, ARefusedChangeByAnAssistiveToggleSpringsBackToo) {
    makeView();
    FeatureToggleRow* launch = switchRow("Launch at Login");
    sim.loginItems->failNext("Ditolak sistem");
    // QAccessible's Toggle changes the checked state without the clicked signal, so a row that
    // listened to clicks alone would miss this change and stay on.
    testkit::accessibleToggle(launch->toggle());
    EXPECT_FALSE(settings().launchAtLogin());
    EXPECT_FALSE(launch->toggle()->isChecked());
    ASSERT_NE(view->presentedAlert(), nullptr);
    EXPECT_EQ(view->presentedAlert()->informativeText(), "Launch at Login gagal diubah: Ditolak sistem");
}

TEST_F(SettingsPage, ThePickerOffersTheSixTimesAndStoresOnlyThose) {
    makeView();
    QComboBox* minutes = picker();
    ASSERT_NE(minutes, nullptr);
    EXPECT_EQ(minutes->width(), MainView::autoExitPickerWidth);
    EXPECT_EQ(minutes->accessibleName(), "Auto exit");
    QStringList entries;
    for (int i = 0; i < minutes->count(); ++i) entries << minutes->itemText(i);
    EXPECT_EQ(entries, QStringList({"1 menit", "2 menit", "3 menit", "5 menit", "10 menit", "15 menit"}));
    // The picker opens on the stored minutes. The number is kept as item data, so the code does
    // not have to parse it from the text.
    EXPECT_EQ(minutes->currentData().toInt(), settings().cleaningModeAutoExitMinutes());

    // Index and value differ: "10 menit" is the fifth entry, so its index is 4 while its data is
    // 10. Storing the index by mistake would give 4 minutes.
    const int ten = minutes->findText("10 menit");
    EXPECT_EQ(minutes->itemData(ten).toInt(), 10);
    // QComboBox emits activated for a choice by the user, not for setCurrentIndex(), so the signal
    // is sent by hand. Emitting it does not move the selection, so the text checked below can
    // change only because the picker follows the setting.
    Q_EMIT minutes->activated(ten);
    EXPECT_EQ(settings().cleaningModeAutoExitMinutes(), 10);
    EXPECT_EQ(standard->integer("cleaningMode.autoExitMinutes"), 10);
    EXPECT_EQ(minutes->currentText(), "10 menit");

    // A value the list does not hold changes neither the store nor the picker.
    view->autoExitMinutesBinding().set(4);
    // 4 lies within the range of 1 to 15 but is not one of the six entries, so membership in the
    // list decides, not the range.
    EXPECT_EQ(settings().cleaningModeAutoExitMinutes(), 10);
    EXPECT_EQ(standard->integer("cleaningMode.autoExitMinutes"), 10);
    EXPECT_EQ(minutes->currentText(), "10 menit");
}

TEST_F(SettingsPage, TheUpdateRowSaysWorkingWhileTheDialogChecksOrDownloads) {
    makeView();
    auto& update = *runtime->updatePresentation();
    // Puts the button's text and the row's detail into one string, because both have to change
    // together.
    const auto shown = [&] {
        return button("Update Velmo")->text().toStdString() + "|" +
               row("Update Velmo")->findChild<ElidedLabel*>("rowDetail")->text().toStdString();
    };
    const std::string idle = "Check Update|Cek update, download, lalu buka installer resminya.";
    const std::string working = "Working…|Lagi download dan cek paket resmi…";
    // The state is written straight into the presentation, so the row can be checked in each phase
    // without a real download.
    struct Case {
        bool presented;
        UpdateDialogPhase phase;
        std::string expected;
    };
    AvailableUpdate offered;
    offered.version = "2.0.0";
    // The row says working when two things hold: the dialog is presented, and it is checking or
    // downloading. The last case has the checking phase without the dialog and so reads idle,
    // while an offer or a failure reads idle even with the dialog up.
    const Case cases[] = {
        {true, UpdateDialogPhase::makeChecking(), working},
        {true, UpdateDialogPhase::makeDownloading("2.0.0", 40), working},
        {true, UpdateDialogPhase::makeAvailable(offered), idle},
        {true, UpdateDialogPhase::makeFailed("Gagal"), idle},
        {false, UpdateDialogPhase::makeChecking(), idle},
    };
    for (const auto& c : cases) {
        // The phase is set before the dialog is presented, so the dialog does not come up with the
        // phase of the case before.
        update.phase = c.phase;
        update.isPresented = c.presented;
        EXPECT_EQ(shown(), c.expected) << static_cast<int>(c.phase.kind) << c.presented;
        // The button stays enabled in the working cases too; the text alone tells that something
        // is going on.
        EXPECT_TRUE(button("Update Velmo")->isEnabled());
        // Closes the dialog again, so that the next case, and the real press after the loop, start
        // from a closed one.
        update.isPresented = false;
    }

    // The button checks: the dialog comes up checking, then the answer goes to the result line.
    press("Update Velmo");
    EXPECT_TRUE(update.isPresented);
    EXPECT_EQ(shown(), working);
    // The release client's answer arrives through the simulated main loop. Until that runs, the
    // row keeps the working text that was checked just above.
    awaitUpdateResults(1);
    EXPECT_EQ(shown(), idle);
    // A missing message becomes an empty string, so the comparison fails with readable texts.
    EXPECT_EQ(settings().operationMessage.get().value_or(""),
              "Velmo v" + sim.appInfo->shortVersion() + " udah paling baru.");
}

TEST_F(SettingsPage, ResetOnlyRaisesTheConfirmationWhoseResetResets) {
    makeView();
    // Moves one setting to 15 first. It has to survive the press on the row and be back at the
    // default once the alert's Reset is chosen.
    settings().setCleaningModeAutoExitMinutes(15);
    press("Reset Velmo");
    EXPECT_TRUE(view->showResetConfirmation());
    EXPECT_EQ(view->presentedBindingName(), "showResetConfirmation");
    EXPECT_EQ(settings().cleaningModeAutoExitMinutes(), 15);
    // No result message yet shows that the reset has not run behind the alert.
    EXPECT_FALSE(settings().operationMessage.get());

    // The loop goes on after the click and still reads the texts of the remaining buttons. That
    // works because events are processed after the loop, which is when an alert that was let go is
    // deleted.
    for (auto* choice : view->presentedAlert()->buttons())
        if (choice->text() == "Reset") choice->click();
    QApplication::processEvents();
    EXPECT_FALSE(view->showResetConfirmation());
    EXPECT_EQ(settings().cleaningModeAutoExitMinutes(), AppSettings::defaultAutoExitMinutes);
    // The open page has to follow the reset as well, so the picker is checked along with the
    // setting.
    EXPECT_EQ(picker()->currentData().toInt(), AppSettings::defaultAutoExitMinutes);
    EXPECT_EQ(settings().operationMessage.get(), "Pengaturan Velmo udah balik seperti baru.");
}

// Every button of the page calls its one action, and the destructive "Apply" acts without asking.
TEST_F(SettingsPage, EachButtonCallsItsAction) {
    std::vector<std::string> calls;
    // Makes an action that does nothing but note its name. The name is captured by value, because
    // the parameter is gone when the action runs; calls is captured by reference, so the actions
    // share one list.
    const auto record = [&](const char* name) { return [&calls, name] { calls.emplace_back(name); }; };
    actions.checkForUpdates = record("checkForUpdates");
    actions.showSetupGuide = record("showSetupGuide");
    actions.exportSettings = record("exportSettings");
    actions.importSettings = record("importSettings");
    actions.deactivateAllTweaks = record("deactivateAllTweaks");
    actions.showUninstallGuide = record("showUninstallGuide");
    // makeView() hands the actions to the view, so the recorders have to be in place before it.
    makeView();
    for (const char* title : {"Update Velmo", "Panduan Setup", "Backup Settings…", "Restore Settings…",
                              "Turn Off All Tweaks", "Uninstall Velmo"})
        press(title);
    // One list for all the buttons catches a wrong order, a double call and a button wired to
    // another row's action. "Reset Velmo" is left out because its button raises a confirmation and
    // calls no action by itself.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"checkForUpdates", "showSetupGuide", "exportSettings",
                                        "importSettings", "deactivateAllTweaks", "showUninstallGuide"}));
    // None of the six presses raised an alert, so neither turning off the tweaks nor the uninstall
    // guide asks in this window first.
    EXPECT_EQ(view->presentedAlert(), nullptr);
}

// "Buka Panduan" in the window the root view builds: the setup assistant's sheet comes up over it.
TEST_F(SettingsPage, BukaPanduanOpensTheSetupSheetOfTheRootView) {
    // The delegate brings a runtime of its own on the same simulated host. The checks below
    // therefore go through delegate->runtime() and not through the fixture's runtime.
    const auto delegate = VelmoAppDelegate::make(sim.host());
    QMainWindow window;
    auto* root = new AppRootView(delegate->runtime(), delegate, [] {});
    // The window takes ownership of the root view, so it is not deleted by hand. The window is
    // declared after the delegate and is therefore destroyed before it.
    window.setCentralWidget(root);
    window.show();
    QApplication::processEvents();
    // No sheet is up beforehand, so the one found at the end was opened by the button.
    ASSERT_EQ(root->setupSheet()->dialog(), nullptr);
    root->mainView()->setSelection(SidebarDestination::settings);
    // The row() helper searches the fixture's own view, which this test does not build, so the
    // same search is written out for the root view's page.
    for (auto* label :
         root->mainView()->page(SidebarDestination::settings)->findChildren<QLabel*>("rowTitle"))
        if (label->text() == "Panduan Setup")
            label->parentWidget()->parentWidget()->findChild<QPushButton*>("rowButton")->click();
    QApplication::processEvents();
    EXPECT_TRUE(delegate->runtime()->setupAssistant()->isPresented());
    ASSERT_NE(root->setupSheet()->dialog(), nullptr);
    EXPECT_TRUE(root->setupSheet()->dialog()->isVisible());
}

// Every action of the main window the runtime fills (the uninstall guide apart: that assistant fills
// its own) reaches the model it drives.
TEST_F(SettingsPage, EveryActionIsFilledAndReachesItsModel) {
    const fs::path backupFile = home / "backup.velmobackup";
    AppSettings& s = *runtime->settings();
    const auto& update = runtime->updatePresentation();
    // "filled" is worked out when the list is built, "run" calls the action, and "reached" looks
    // for its effect in the model. No view is built here, so the actions are tested without the
    // page.
    struct Case {
        const char* name;
        bool filled;
        std::function<void()> run;
        std::function<bool()> reached;
    };
    const auto message = [&s] { return s.operationMessage.get().value_or(""); };
    // Turns a member of MainViewActions and a value into a call without arguments. The member is
    // looked up in actions when the case runs, not when the list is built.
    const auto flag = [this](std::function<void(bool)> MainViewActions::*member, bool value) {
        return [this, member, value] { (actions.*member)(value); };
    };
    const auto call = [this](std::function<void()> MainViewActions::*member) {
        return [this, member] { (actions.*member)(); };
    };
    // The cases share one runtime, and their order matters. The export writes automaticUpdates as
    // false because an earlier case switched it off; the import brings that false back; and the
    // reset is recognised by the flag being true again.
    const std::vector<Case> cases = {
        {"setLaunchAtLogin", bool(actions.setLaunchAtLogin), flag(&MainViewActions::setLaunchAtLogin, true),
         [&] {
             return s.launchAtLogin() && sim.loginItems->currentStatus == platform::LoginItemStatus::enabled;
         }},
        {"setRunInBackground", bool(actions.setRunInBackground),
         flag(&MainViewActions::setRunInBackground, false), [&] { return !s.runInBackground(); }},
        {"setShowMenuBarIcon", bool(actions.setShowMenuBarIcon),
         flag(&MainViewActions::setShowMenuBarIcon, false), [&] { return !s.showMenuBarIcon(); }},
        {"setAutomaticUpdates", bool(actions.setAutomaticUpdates),
         flag(&MainViewActions::setAutomaticUpdates, false), [&] { return !s.automaticUpdates(); }},
        {"setHideDockIconOnWindowClose", bool(actions.setHideDockIconOnWindowClose),
         [&] {
             // The earlier cases switched both of these off, and Hide Dock can be on only while
             // both are on, so they are restored first.
             actions.setRunInBackground(true);
             actions.setShowMenuBarIcon(true);
             actions.setHideDockIconOnWindowClose(true);
         },
         [&] { return s.hideDockIconOnWindowClose(); }},
        {"exportSettings", bool(actions.exportSettings),
         [&] {
             // The file panel's answer is queued before the export asks for it. The import below
             // reads the same file, so it depends on this case.
             sim.filePanels->saveNext(backupFile);
             actions.exportSettings();
         },
         [&] {
             return fs::exists(backupFile) && message() == "Backup udah disimpan sebagai backup.velmobackup.";
         }},
        {"importSettings", bool(actions.importSettings),
         [&] {
             s.setFlag(&AppSettings::automaticUpdates, true);  // the backup holds false
             sim.filePanels->chooseNext({backupFile});
             actions.importSettings();
         },
         [&] { return !s.automaticUpdates(); }},
        {"deactivateAllTweaks", bool(actions.deactivateAllTweaks),
         call(&MainViewActions::deactivateAllTweaks),
         [&] { return message() == "Semua tweak udah dimatiin."; }},
        {"resetSettings", bool(actions.resetSettings), call(&MainViewActions::resetSettings),
         [&] { return message() == "Pengaturan Velmo udah balik seperti baru." && s.automaticUpdates(); }},
        {"showSetupGuide", bool(actions.showSetupGuide), call(&MainViewActions::showSetupGuide),
         [&] { return runtime->setupAssistant()->isPresented(); }},
        {"checkForUpdates", bool(actions.checkForUpdates), call(&MainViewActions::checkForUpdates),
         [&] { return update->isPresented() && update->isBusy(); }},
        {"cancelUpdateDialog", bool(actions.cancelUpdateDialog),
         [&] {
             // The check started by the checkForUpdates case still owes its answer. It is taken in
             // first, so that it cannot change the dialog after the failure is shown.
             awaitUpdateResults(1);
             // The failure brings the dialog up, so that cancelling has something to close.
             update->showFailure("Gagal");
             actions.cancelUpdateDialog();
         },
         [&] { return !update->isPresented(); }},
        {"installAvailableUpdate", bool(actions.installAvailableUpdate),
         [&] {
             // The release client offers no update, so an available one is written into the dialog
             // by hand for the install action to pick up.
             AvailableUpdate offered;
             offered.version = "2.0.0";
             update->phase = UpdateDialogPhase::makeAvailable(offered);
             update->isPresented = true;
             actions.installAvailableUpdate();
         },
         // The scripted client cannot prepare it: the download started and failed in the dialog.
         [&] {
             // runUntil() tells whether the failed phase was reached, so the wait is itself the
             // check.
             return sim.mainLoop->runUntil([&] { return update->phase().kind == UpdateDialogPhase::failed; });
         }},
        {"showMenuBarAccess", bool(actions.showMenuBarAccess), call(&MainViewActions::showMenuBarAccess),
         [&] {
             // The feature reports through the simulated main loop, so the loop is run until idle
             // before the state is read.
             sim.mainLoop->runUntilIdle();
             return runtime->menuBarAccessFeature()->viewModel()->state() != FeatureState::inactive;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling an empty std::function throws. The assertion stops the test first, and the trace
        // above names the action that was not filled.
        ASSERT_TRUE(c.filled);
        c.run();
        EXPECT_TRUE(c.reached());
    }
    // The six restore flags, each published and stored.
    const std::pair<std::function<void(bool)> MainViewActions::*, support::Published<bool> AppSettings::*>
        remembered[] = {
            {&MainViewActions::rememberFinderBackspace, &AppSettings::restoreFinderBackspace},
            {&MainViewActions::rememberFinderCutPaste, &AppSettings::restoreFinderCutPaste},
            {&MainViewActions::rememberFinderOpenWithReturn, &AppSettings::restoreFinderOpenWithReturn},
            {&MainViewActions::rememberFineMediaControls, &AppSettings::restoreFineMediaControls},
            {&MainViewActions::rememberSmoothScrolling, &AppSettings::restoreSmoothScrolling},
            {&MainViewActions::rememberReverseScroll, &AppSettings::restoreReverseScroll}};
    // Each pair joins an action with the setting it should raise, so an action wired to a
    // neighbour's flag fails on its own line of the table.
    for (const auto& [member, restoreFlag] : remembered) {
        ASSERT_TRUE(bool(actions.*member));
        (actions.*member)(true);
        EXPECT_TRUE((s.*restoreFlag)());
    }
    // The fourteen above and the six flags: every member but the uninstall guide.
    EXPECT_EQ(cases.size() + std::size(remembered), 20u);
}
