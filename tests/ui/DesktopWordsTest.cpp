// Everything Velmo shows names this desktop: a walk over every window, sheet, alert, panel and overlay
// the program builds, the sheets it builds on demand, the status menu, the result lines and the desktop
// notifications of what the status menu runs, the file panels' texts and the names of the files it
// writes, the file manager's entries, and the message tables whose sentences reach alerts, against the
// words, key names and file names of the other system. A failure met in an X11 session never tells its
// user to log in to one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "InstallerWindow.h"
#include "QtSceneHost.h"
#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "app/SelfUninstalling.h"
#include "app/StatusBarMenu.h"
#include "app/VelmoAppDelegate.h"
#include "core/GlobalShortcutError.h"
#include "core/KeyboardShortcut.h"
#include "core/SettingsBackupService.h"
#include "core/ShortcutAction.h"
#include "finder_extension/ContextError.h"
#include "finder_extension/ExtensionFixture.h"
#include "optimizer/CleanUninstallModels.h"
#include "optimizer/CleanUninstallViewModel.h"
#include "optimizer/OptimizerViewModel.h"
#include "platform/linux/QtApplication.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/QtScreens.h"
#include "platform/sim/SimDefaults.h"
#include "shared/FinderFileOperations.h"
#include "testkit/QtApp.h"
#include "tweaks/cleaning_mode/CleaningModeServiceError.h"
#include "tweaks/cleaning_mode/CleaningModeViewModel.h"
#include "tweaks/cleaning_mode/CleaningOverlayController.h"
#include "tweaks/cleaning_mode/InputBlockerError.h"
#include "tweaks/finder_backspace/FinderBackspaceService.h"
#include "tweaks/finder_backspace/FinderBackspaceViewModel.h"
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"
#include "tweaks/finder_cut_paste/FinderCutPasteViewModel.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnService.h"
#include "tweaks/fine_media_controls/FineMediaControlsService.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementCoordinator.h"
#include "ui/CleaningOverlayWindow.h"
#include "ui/ClipboardHistoryPanelController.h"
#include "ui/ElidedLabel.h"
#include "ui/FinderExtensionPopup.h"
#include "ui/MainView.h"
#include "ui/MenuBarAccessPanelController.h"
#include "ui/QtFinderExtensionControl.h"
#include "ui/QtOverlayWindows.h"
#include "ui/ShortcutRecorderButton.h"
#include "ui/VelmoApp.h"
#include "ui/WindowModalSheet.h"
#include "updater/UpdateCheckError.h"
#include "updater/UpdatePresentationModel.h"
#include "utilities/KeepAwakeService.h"
#include "utilities/ScreenCaptureService.h"
#include "utilities/UtilityError.h"
#include "utilities/UtilityViewModel.h"
#include "utilities/finder_actions/FinderActionsService.h"
#include "utilities/finder_actions/UtilityFileErrors.h"
#include "utilities/menu_bar_access/MenuBarAccessError.h"
#include "utilities/windows/WindowService.h"

using namespace velmo;
namespace fs = std::filesystem;

namespace {

// The other system's names of its OS, keys, programs, places and settings, as whole words (also at the
// end of a sentence), Command and Option as keys, its key symbols, and its screenshots' file names; and
// its keys read as this desktop's: its Delete key is Backspace here, and files are cut and pasted with
// Ctrl+X and Ctrl+V, not with its Command read as Super. A word inside a file or program name
// ("velmo-finder-extension", "finder.menu") is that name, not the word.
const QRegularExpression kOtherSystem(
    QStringLiteral(
        R"((?<![\w./-])(mac|macos|os ?x|cmd|finder|dock|notch|menu ?bar|launchpad|spotlight|)"
        R"(quick ?look|magic mouse|keychain|icloud|file provider|activity monitor|system settings|)"
        R"(system preferences|privacy & security|force quit|folder applications)(?!\w|[./-]\w))"
        R"(|(?<![\w./-])(command|option)(?=\s*[-+]\s*\w|\s+key\b)|\btombol (command|option)\b)"
        R"(|\d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d|\btombol Delete\b|\bSuper\+[XV]\b|[⌘⌥⌃⇧])"),
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);

// A fix the session the user is in already is: telling an X11 session's user to log in to X11.
const QRegularExpression kLogInToX11(QStringLiteral(R"(login (lewat|ke) sesi X11)"),
                                     QRegularExpression::CaseInsensitiveOption);

// Where the failures of actions run in an X11 session are gathered.
constexpr const char* kX11Failures = "failures in an X11 session";

// Shown texts by where they were seen.
struct ShownTexts {
    std::map<std::string, std::set<std::string>> bySource;

    void add(const std::string& source, const QString& text) {
        if (!text.trimmed().isEmpty()) bySource[source].insert(text.toStdString());
    }
    void add(const std::string& source, const std::string& text) {
        add(source, QString::fromStdString(text));
    }

    void addMenu(const std::string& source, const QMenu& menu) {
        for (const QAction* action : menu.actions()) {
            add(source, action->text());
            add(source, action->toolTip());
            if (action->menu()) addMenu(source, *action->menu());
        }
    }
    // Every text a widget and its children show or give to assistive technology, hidden ones included:
    // a page the user has not opened yet is still one the user can open.
    void addWidget(const std::string& source, QWidget* root) {
        if (!root) return;  // the walk's own checks say what did not come up
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* w : widgets) {
            for (const QString& text : {w->windowTitle(), w->toolTip(), w->statusTip(), w->whatsThis(),
                                        w->accessibleName(), w->accessibleDescription()})
                add(source, text);
            if (auto* label = qobject_cast<QLabel*>(w)) add(source, label->text());
            if (auto* label = qobject_cast<ElidedLabel*>(w)) add(source, label->text());
            if (auto* button = qobject_cast<QAbstractButton*>(w)) add(source, button->text());
            if (auto* edit = qobject_cast<QLineEdit*>(w)) add(source, edit->placeholderText());
            if (auto* group = qobject_cast<QGroupBox*>(w)) add(source, group->title());
            if (auto* combo = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < combo->count(); ++i) add(source, combo->itemText(i));
            if (auto* list = qobject_cast<QListWidget*>(w))
                for (int i = 0; i < list->count(); ++i) {
                    add(source, list->item(i)->text());
                    add(source, list->item(i)->toolTip());
                }
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                add(source, box->text());
                add(source, box->informativeText());
            }
            if (auto* menu = qobject_cast<QMenu*>(w)) addMenu(source, *menu);
            for (const QAction* action : w->actions()) {
                add(source, action->text());
                add(source, action->toolTip());
            }
        }
    }
    void addStatusMenu(const std::string& source, const platform::StatusMenu& menu) {
        for (const auto& entry : menu) {
            add(source, entry.title);
            if (entry.submenu) addStatusMenu(source, *entry.submenu);
        }
    }
    void addOverlay(const std::string& source, const platform::OverlayContent& content) {
        for (const auto* text : {&content.title, &content.instruction, &content.detail}) add(source, *text);
    }
    void addMessages(const std::string& source, const EventTapServiceError::Messages& messages) {
        add(source, messages.eventTapUnavailable);
        add(source, messages.runLoopSourceUnavailable);
    }
    void addConfiguration(const std::string& source, const PermissionedEventTapViewModel::Configuration& c) {
        add(source, c.waitingTextHead);
        add(source, c.recoveryExhaustedMessage);
    }
};

// The program as it runs on a fresh home: the real Qt application object and main loop over the
// simulated facilities, and the file manager extension on the same home.
struct DesktopWords : test::ExtensionFixture {
    std::shared_ptr<platform::linux_impl::QtApplication> application;
    platform::Host host;

    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        application = std::make_shared<platform::linux_impl::QtApplication>();
        host = test::qtSceneHost(sim, application);
    }

    // Runs the program's main loop and the simulated desktop's, which answers on its own, until `ready`
    // answers true; the limit is for a hang only.
    bool processUntil(const std::function<bool()>& ready) {
        QElapsedTimer waited;
        waited.start();
        while (!ready() && waited.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            sim.mainLoop->runUntilIdle();
        }
        return ready();
    }
    void settle() {
        QApplication::processEvents();
        sim.mainLoop->runUntilIdle();
        QApplication::processEvents();
    }
    // The sheet's dialog once it is up, and its texts.
    void walkSheet(const std::string& source, WindowModalSheet* sheet, ShownTexts& shown) {
        ASSERT_NE(sheet, nullptr) << source;
        sheet->sync();
        EXPECT_TRUE(processUntil([&] { return sheet->dialog() && sheet->dialog()->isVisible(); })) << source;
        QApplication::processEvents();
        shown.addWidget(source, sheet->dialog());
    }

    void walkTheScene(VelmoApp& scene, ShownTexts& shown) {
        const auto runtime = scene.appDelegate()->runtime();
        auto* view = scene.mainWindow()->findChild<MainView*>();
        ASSERT_NE(view, nullptr);
        // The setup assistant comes up over the window of a fresh installation.
        EXPECT_TRUE(processUntil([&] {
            const auto* sheet = scene.mainWindow()->findChild<QDialog*>();
            return sheet && sheet->isVisible();
        }));
        shown.addWidget("setup assistant", scene.mainWindow()->findChild<QDialog*>());
        runtime->setupAssistant()->dismiss();
        QApplication::processEvents();

        for (const auto destination : allSidebarDestinations) {
            view->setSelection(destination);
            QApplication::processEvents();
            shown.addWidget("page " + std::string(rawValue(destination)), view->page(destination));
        }
        shown.addWidget("main window", scene.mainWindow());
        for (const auto& binding : view->modalBindings()) {
            shown.add("alert " + binding.name, binding.title());
            shown.add("alert " + binding.name, binding.message());
            for (const auto& button : binding.buttons) shown.add("alert " + binding.name, button.text);
        }

        MainViewActions::make(runtime).showUninstallGuide();
        EXPECT_TRUE(processUntil([&] {
            for (const auto* dialog : scene.mainWindow()->findChildren<QDialog*>())
                if (dialog->isVisible()) return true;
            return false;
        }));
        for (auto* dialog : scene.mainWindow()->findChildren<QDialog*>())
            if (dialog->isVisible()) shown.addWidget("uninstall assistant", dialog);

        scene.clipboardHistoryPanel()->show();
        scene.menuBarAccessPanel()->show();
        application->showAboutPanel("Velmo", "1.0");
        QApplication::processEvents();
        shown.addWidget("clipboard history panel", scene.clipboardHistoryPanel()->panel());
        shown.addWidget("panel access panel", scene.menuBarAccessPanel()->panel());
        // Every other window of the program: the About box, message boxes, the panels' own windows.
        for (QWidget* window : QApplication::topLevelWidgets()) shown.addWidget("windows", window);

        std::map<std::string, MenuBarAccessItem> items;
        shown.addStatusMenu("status menu", StatusBarMenu::build(*runtime, items));

        runtime->selfUninstallAssistant()->dismiss();
        settle();
        walkTheSheetsBuiltOnDemand(*runtime, *view, shown);
        runTheStatusMenuAway(scene, *runtime, shown);
    }

    // The optimizer's progress window after Optimize System (an indexer that answers no check, so its
    // rows say why they were skipped) and after Clean Up's scan, Clean Uninstall, and the update dialog
    // in each of its phases.
    void walkTheSheetsBuiltOnDemand(AppRuntime& runtime, MainView& view, ShownTexts& shown) {
        const auto optimizer = runtime.optimizer();
        const auto progress =
            optimizer->status.changed.connect([&](const std::string& line) { shown.add("optimizer", line); });
        sim.desktopSearch->setEngine(platform::DesktopSearch::Engine::tracker3);
        sim.desktopSearch->setStatus(false);
        optimizer->startOptimizeSystem();
        shown.add("optimizer", optimizer->optimizeConfirmationMessage.get());
        optimizer->confirmOptimizeSystem();
        EXPECT_TRUE(processUntil([&] { return !optimizer->isBusy(); }));
        EXPECT_FALSE(optimizer->skippedTaskDetails.get().empty());
        walkSheet("optimizer", view.optimizerSheet(), shown);
        optimizer->close();
        optimizer->startCleanupScan();
        EXPECT_TRUE(processUntil([&] { return !optimizer->isBusy(); }));
        walkSheet("clean up", view.optimizerSheet(), shown);
        optimizer->close();
        settle();

        const auto uninstall = runtime.cleanUninstallFeature()->viewModel();
        uninstall->open();
        EXPECT_TRUE(processUntil([&] { return !uninstall->isLoading.get(); }));
        walkSheet("clean uninstall", view.cleanUninstallSheet(), shown);
        uninstall->close();
        settle();

        const auto update = runtime.updatePresentation();
        AvailableUpdate available;
        available.version = "9.1.0";
        available.packageSize = 2048;
        for (const auto& phase :
             {UpdateDialogPhase::makeChecking(), UpdateDialogPhase::makeAvailable(available),
              UpdateDialogPhase::makeDownloading("9.1.0", 40),
              UpdateDialogPhase::makeFailed(
                  std::string(UpdateCheckError::description(UpdateCheckError::invalidPackage)))}) {
            update->phase = phase;
            update->isPresented = true;
            walkSheet("update", view.updateSheet(), shown);
        }
        update->dismiss();
        settle();
    }

    // Every entry of the status menu that does its work where it is (not one that opens a window,
    // starts Cleaning Mode or quits), chosen while the main window is closed, in an X11 session: the
    // result lines, the notifications they became, the file panels' texts and the files written.
    void runTheStatusMenuAway(VelmoApp& scene, AppRuntime& runtime, ShownTexts& shown) {
        sim.permissions->setGranted(platform::Permission::accessibility, true);
        sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
        sim.workspace->setCanArrangeWindows(true);
        const fs::path picked = home / "picked";
        fs::create_directories(picked);
        for (int i = 0; i < 16; ++i) sim.filePanels->chooseNext({picked});
        std::vector<std::string> lines;
        const auto watch =
            runtime.settings()->operationMessage.changed.connect([&](const std::optional<std::string>& line) {
                if (line) lines.push_back(*line);
            });
        scene.clipboardHistoryPanel()->panel()->hide();
        scene.menuBarAccessPanel()->panel()->hide();
        scene.mainWindow()->hide();
        settle();

        static const std::set<std::string> opensAWindow = {
            "openApplication", "showMenuBarAccess", "startCleaningMode:", "showClipboardHistory",
            "openOptimizer",   "scanCleanup",       "checkForUpdates",    "openSettings",
            "showAbout",       "quitApplication"};
        std::vector<std::vector<std::string>> chosen;
        const std::function<void(const platform::StatusMenu&, std::vector<std::string>)> collect =
            [&](const platform::StatusMenu& menu, std::vector<std::string> path) {
                for (const auto& entry : menu) {
                    if (entry.isSeparator || !entry.enabled) continue;
                    auto at = path;
                    at.push_back(entry.title);
                    if (entry.submenu)
                        collect(*entry.submenu, at);
                    else if (!entry.action.empty() && !opensAWindow.contains(entry.action))
                        chosen.push_back(at);
                }
            };
        collect(sim.statusItems->openMenu(), {});
        for (const auto& path : chosen) {
            EXPECT_TRUE(sim.statusItems->choose(path)) << path.back();
            settle();
        }
        // A paste asked of the file manager, which no program may type into here.
        sim.pasteboard->simulateCopyFiles({picked});
        try {
            runtime.finderActions()->pasteFinderClipboard(true);
            ADD_FAILURE() << "a paste was typed into the file manager";
        } catch (const UtilityError& error) {
            shown.add(kX11Failures, error.localizedDescription());
        }
        runtime.exportSettings();
        runtime.importSettings();
        // The last line is a notice too (lines that came together make one notice, of the latest).
        const auto& notices = sim.desktopNotifications->notices();
        EXPECT_GE(chosen.size(), 20u);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(processUntil([&] { return !notices.empty() && notices.back().body == lines.back(); }));
        for (const auto& notice : notices) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), notice.body), lines.end()) << notice.body;
            shown.add("notifications", notice.title);
            shown.add(notice.failed ? kX11Failures : "notifications", notice.body);
        }
        for (const auto& line : lines) shown.add("result lines", line);
        for (const auto& run : sim.filePanels->runs()) shown.add("file panels", run.title);
        for (const auto& run : sim.filePanels->saveRuns()) {
            shown.add("file panels", run.title);
            shown.add("file names", run.nameFieldStringValue);
        }
        for (const auto& file : fs::directory_iterator(picked))
            shown.add("file names", file.path().filename().string());
    }
};

}  // namespace

TEST_F(DesktopWords, NoShownTextNamesTheOtherSystem) {
    ShownTexts shown;

    {
        VelmoApp scene(host);
        QTimer::singleShot(0, [&] {
            walkTheScene(scene, shown);
            application->terminate();
        });
        EXPECT_EQ(scene.run(), 0);
    }

    // Cleaning Mode's and Cat Mode's overlays as they are drawn.
    {
        const auto mainLoop = std::make_shared<platform::linux_impl::QtMainLoop>();
        const auto notifications = std::make_shared<platform::NotificationCenter>(mainLoop);
        const auto screens = std::make_shared<platform::linux_impl::QtScreens>(notifications, mainLoop);
        const auto overlays = std::make_shared<QtOverlayWindows>(screens);
        const auto controller = CleaningOverlayController::make(overlays, screens, notifications, mainLoop);
        for (const bool compact : {false, true}) {
            ASSERT_TRUE(controller->show(5, compact));
            for (const auto& window : controller->windows())
                shown.addWidget("cleaning overlay", overlays->widget(window));
            controller->hide();
        }
    }

    // The file manager's entries: every switch on, then every switch off.
    switchEverythingOn();
    const std::filesystem::path file = home / "notes.txt";
    testkit::writeFile(file, "hello");
    select({file}, home);
    for (const bool on : {true, false}) {
        if (!on)
            for (const auto action : allContextActions) setSwitch(action, false);
        const auto extension = make();
        for (const auto kind : {platform::FinderMenuKind::contextualMenuForItems,
                                platform::FinderMenuKind::contextualMenuForContainer,
                                platform::FinderMenuKind::contextualMenuForSidebar}) {
            // A kind that offers nothing for this selection shows no menu.
            const auto menu = extension->menu(kind);
            if (!menu) continue;
            shown.addMenu("file manager entries", *makeFinderExtensionPopup(*menu));
        }
    }

    // The file manager extension's own window, and the update installer's.
    {
        platform::linux_impl::FileManagerEntries::Places places;
        places.dataHome = home / "data";
        places.configHome = home / "config";
        QtFinderExtensionControl control(
            std::make_shared<platform::sim::SimDefaultsStore>()->suite(platform::kAppGroupSuiteName),
            platform::linux_impl::FileManagerEntries(places, home / "bin/velmo-finder-extension"));
        control.showExtensionManagementInterface();
        shown.addWidget("file manager extension window", control.window());
        InstallerWindow installer(QStringLiteral("1.2.3"));
        shown.addWidget("installer window", &installer);
    }

    // The sentences that reach alerts and result lines from below the views.
    {
        using E = GlobalShortcutError::Case;
        for (const auto c : {E::invalid, E::unavailable, E::alreadyAssigned})
            shown.add("messages", GlobalShortcutError::text(c));
        for (const auto c : {UtilityError::Case::permissionRequired, UtilityError::Case::unsupportedFile})
            shown.add("messages", UtilityError::text(c));
        for (int c = 0; c <= static_cast<int>(ContextError::Case::requestNotQueued); ++c)
            shown.add("messages", ContextError::message(static_cast<ContextError::Case>(c)));
        for (int c = 0; c <= static_cast<int>(MenuBarAccessError::scanFailed); ++c)
            shown.add("messages", description(static_cast<MenuBarAccessError>(c)));
        shown.add("messages", std::string(EventTapServiceError::accessibilityUnavailableMessage));
        shown.add("messages", std::string(EventTapServiceError::inputMonitoringUnavailableMessage));
        for (const auto* messages :
             {&FinderBackspaceService::errorMessages, &FinderCutPasteService::errorMessages,
              &FinderOpenWithReturnService::errorMessages, &FineMediaControlsService::errorMessages,
              &ScrollEnhancementCoordinator::errorMessages, &InputBlockerError::messages()})
            shown.addMessages("messages", *messages);
        for (const auto& configuration :
             {PermissionedEventTapViewModel::defaultConfiguration(),
              FinderBackspaceViewModel::configuration(), FinderCutPasteViewModel::configuration(),
              CleaningModeViewModel::configuration()})
            shown.addConfiguration("messages", configuration);
        shown.add("messages", std::string(KeepAwakeService::kFailureText));
        shown.add("messages", std::string(UtilityViewModel::kShortcutConflictText));
        shown.add("messages", std::string(FinderActionsService::accessibilityLine));
        for (const auto error : {SelfUninstallError::invalidApplication, SelfUninstallError::moveFailed})
            shown.add("messages", selfUninstallErrorDescription(error));
        for (const auto c : {CleaningModeServiceError::Case::overlayUnavailable,
                             CleaningModeServiceError::Case::anotherInstanceRunning})
            shown.add("messages", CleaningModeServiceError(c).message());
        for (int c = 0; c <= static_cast<int>(UpdateCheckError::invalidPackage); ++c)
            shown.add("messages",
                      std::string(UpdateCheckError::description(static_cast<UpdateCheckError::Code>(c))));
        for (int c = 0; c <= static_cast<int>(optimizer::CleanUninstallError::removalFailed); ++c)
            shown.add("messages", optimizer::description(static_cast<optimizer::CleanUninstallError>(c)));
        shown.add("messages", SettingsBackupError::text(SettingsBackupError::Case::invalidFile));
        for (int c = 0; c <= static_cast<int>(FileFailure::notRegularFile); ++c) {
            try {
                UtilityFileErrors::shared().raise(static_cast<FileFailure>(c));
            } catch (const UtilityError& error) {
                shown.add("messages", error.localizedDescription());
            }
        }
        for (const char* text : {WindowService::kSessionUnavailableText, WindowService::kNoActiveWindowText,
                                 ScreenCaptureService::kUnavailableText})
            shown.add("messages", std::string(text));
        for (const bool compact : {false, true})
            shown.addOverlay("messages", CleaningOverlayController::contentFor(5, compact));
        for (const auto action : allShortcutActions)
            shown.add("shortcut titles", std::string(shortcutActionTitle(action)));
        // Every set of modifiers, as the recorder shows it held and as a recorded shortcut.
        for (std::uint32_t modifiers = 1; modifiers <= KeyboardShortcut::Modifiers::known; ++modifiers) {
            shown.add("shortcuts", ShortcutRecorderButton::heldModifiersTitle(modifiers));
            shown.add("shortcuts", KeyboardShortcut(8, modifiers).displayName());
        }
    }

    // The names of the files Velmo writes where the user keeps files: screenshots (and the next one in
    // the same second) and new text files; the settings backup's is proposed by its save panel.
    {
        testkit::TempDir folder;
        const std::string screenshot = ScreenCaptureService::baseName(std::chrono::system_clock::now());
        testkit::writeFile(ScreenCaptureService::freePath(folder.path(), screenshot), "png");
        shown.add("file names",
                  ScreenCaptureService::freePath(folder.path(), screenshot).filename().string());
        const FinderFileOperations operations(UtilityFileErrors::shared(), std::nullopt);
        for (const char* extension : {"txt", "md"}) operations.createTextFile(folder.path(), extension);
        for (const auto& file : fs::directory_iterator(folder.path()))
            shown.add("file names", file.path().filename().string());
    }

    // Each part of the walk saw what it walks.
    for (const char* source : {"setup assistant",
                               "page Tweaks",
                               "page Shortcuts",
                               "page Optimizer",
                               "page Settings",
                               "main window",
                               "uninstall assistant",
                               "clipboard history panel",
                               "panel access panel",
                               "windows",
                               "status menu",
                               "optimizer",
                               "clean up",
                               "clean uninstall",
                               "update",
                               "result lines",
                               "notifications",
                               kX11Failures,
                               "file panels",
                               "file names",
                               "cleaning overlay",
                               "file manager entries",
                               "file manager extension window",
                               "installer window",
                               "messages",
                               "shortcuts"})
        EXPECT_FALSE(shown.bySource[source].empty()) << source;
    EXPECT_TRUE(shown.bySource["cleaning overlay"].contains("Tekan Super 6x buat keluar"));
    EXPECT_TRUE(shown.bySource["shortcuts"].contains("Super+Alt+C"));
    // The row descriptions, which the rows draw themselves.
    EXPECT_TRUE(shown.bySource["page Tweaks"].contains("Buang file ke Trash cukup pake tombol Backspace."));

    for (const auto& [source, texts] : shown.bySource)
        for (const auto& text : texts)
            EXPECT_FALSE(QString::fromStdString(text).contains(kOtherSystem)) << source << ": " << text;
    for (const auto& text : shown.bySource[kX11Failures])
        EXPECT_FALSE(QString::fromStdString(text).contains(kLogInToX11)) << kX11Failures << ": " << text;
}
