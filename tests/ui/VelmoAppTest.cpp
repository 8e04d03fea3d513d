#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>

#include "QtSceneHost.h"
#include "app/AppRuntime.h"
#include "app/VelmoAppDelegate.h"
#include "platform/linux/AlertBox.h"
#include "platform/linux/QtApplication.h"
#include "platform/sim/SimHost.h"
#include "testkit/QtApp.h"
#include "testkit/ShownAlert.h"
#include "testkit/TempDir.h"
#include "ui/AppRootView.h"
#include "ui/ClipboardHistoryPanelController.h"
#include "ui/MainView.h"
#include "ui/QtFilePanels.h"
#include "ui/UiTheme.h"
#include "ui/VelmoApp.h"
#include "ui/WindowModalSheet.h"
#include "utilities/finder_actions/FinderMenuSettings.h"

using namespace velmo;

namespace {

// A simulated host whose main loop and application object are the real Qt ones, so that the scene
// runs its launch sequence and event loop for real.
struct SceneTest : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<platform::linux_impl::QtApplication> application;
    platform::Host host;

    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        application = std::make_shared<platform::linux_impl::QtApplication>();
        host = test::qtSceneHost(sim, application);
    }
};

// Holds every request until the test lets go, as a name look-up that never answers does; then each
// fails as timed out.
class HeldHttpClient : public platform::HttpClient {
public:
    platform::HttpResponse send(const platform::HttpRequest&) override { return hold(); }
    platform::HttpResponse download(const platform::HttpRequest&, const std::filesystem::path&,
                                    const platform::HttpProgress&) override {
        return hold();
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

private:
    platform::HttpResponse hold() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return released_; });
        throw platform::HttpError(platform::HttpErrorKind::timedOut, "held");
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
};

}  // namespace

// Each sheet that refuses to go while its work runs, and each way a quit comes: the program ends all
// the same, and the runtime is cleaned up only once the main loop has ended.
TEST(SceneQuit, AQuitEndsTheProgramWhileASheetOverBusyWorkIsUp) {
    ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
    using Busy = std::function<void(VelmoApp&)>;
    using Sheet = std::function<WindowModalSheet*(VelmoApp&)>;
    using Quit = std::function<void(platform::linux_impl::QtApplication&, SheetDialog*)>;
    const auto runtimeOf = [](VelmoApp& scene) { return scene.appDelegate()->runtime(); };
    const auto rootOf = [](VelmoApp& scene) {
        return static_cast<AppRootView*>(scene.mainWindow()->centralWidget());
    };
    const Busy checking = [&](VelmoApp& scene) { runtimeOf(scene)->checkForUpdates(); };
    const Busy downloading = [&](VelmoApp& scene) {
        AvailableUpdate update;
        update.version = "9.0.0";
        update.packageURL = *support::Url::parse(
            "https://github.com/quintel/velmo/releases/download/v9.0.0/Velmo-v9.0.0-direct.pkg");
        update.checksumURL =
            *support::Url::parse("https://github.com/quintel/velmo/releases/download/v9.0.0/SHA256SUMS");
        update.requirementURL = *support::Url::parse(
            "https://github.com/quintel/velmo/releases/download/v9.0.0/requirement.json");
        update.packageSize = 1024;
        const auto presentation = runtimeOf(scene)->updatePresentation();
        presentation->phase = UpdateDialogPhase::makeAvailable(update);
        presentation->isPresented = true;
        runtimeOf(scene)->installAvailableUpdate();
    };
    const Sheet updateSheet = [&](VelmoApp& scene) { return rootOf(scene)->mainView()->updateSheet(); };
    const Sheet optimizerSheet = [&](VelmoApp& scene) { return rootOf(scene)->mainView()->optimizerSheet(); };
    const Quit terminate = [](platform::linux_impl::QtApplication& application, SheetDialog*) {
        application.terminate();
    };
    struct Case {
        const char* what;
        Busy busy;
        Sheet sheet;
        Quit quit;
    };
    const std::vector<Case> cases = {
        {"checking for updates, the menu's quit", checking, updateSheet, terminate},
        {"checking for updates, SIGTERM", checking, updateSheet,
         [](platform::linux_impl::QtApplication& application, SheetDialog*) {
             application.installTerminationSignals();
             ::raise(SIGTERM);
         }},
        {"checking for updates, the session's end", checking, updateSheet,
         [](platform::linux_impl::QtApplication&, SheetDialog*) {
             QEvent quit(QEvent::Quit);
             QApplication::sendEvent(QApplication::instance(), &quit);
         }},
        {"checking for updates, Ctrl+Q in the sheet", checking, updateSheet,
         [](platform::linux_impl::QtApplication&, SheetDialog* dialog) {
             QApplication::setActiveWindow(dialog);
             QTest::keyClick(dialog, Qt::Key_Q, Qt::ControlModifier);
         }},
        {"downloading an update", downloading, updateSheet, terminate},
        {"scanning for Clean Up", [&](VelmoApp& scene) { runtimeOf(scene)->optimizer()->startCleanupScan(); },
         optimizerSheet, terminate},
        {"running Optimize System",
         [&](VelmoApp& scene) {
             const auto optimizer = runtimeOf(scene)->optimizer();
             optimizer->startOptimizeSystem();
             optimizer->confirmOptimizeSystem();
         },
         optimizerSheet, terminate},
        {"removing with Clean Uninstall",
         [&](VelmoApp& scene) {
             const auto model = runtimeOf(scene)->cleanUninstallFeature()->viewModel();
             model->isPresented = true;
             model->isUninstalling = true;
         },
         [&](VelmoApp& scene) { return rootOf(scene)->mainView()->cleanUninstallSheet(); }, terminate},
        {"uninstalling Velmo",
         [&](VelmoApp& scene) {
             const auto model = runtimeOf(scene)->selfUninstallAssistant();
             model->present();
             model->isUninstalling = true;
         },
         [&](VelmoApp& scene) { return rootOf(scene)->uninstallSheet(); }, terminate},
    };
    for (const auto& c : cases) {
        testkit::TempDir home;
        platform::sim::SimHost sim{home.path()};
        sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
        auto application = std::make_shared<platform::linux_impl::QtApplication>();
        auto http = std::make_shared<HeldHttpClient>();
        platform::Host host = test::qtSceneHost(sim, application);
        host.http = http;
        bool up = false, refused = false, cleanedUpEarly = true, ended = true;
        QTimer watchdog;
        {
            VelmoApp scene(host);
            QTimer::singleShot(0, [&] {
                // Once the window is drawn a sheet comes up as its work starts, in the same turn: the
                // work cannot end before the quit.
                if (!QTest::qWaitForWindowExposed(scene.mainWindow()))
                    ADD_FAILURE() << "the window never showed";
                QApplication::processEvents();
                c.busy(scene);
                SheetDialog* dialog = c.sheet(scene)->dialog();
                up = dialog && dialog->isVisible();
                if (dialog) {
                    dialog->reject();  // the sheet stays while its work runs
                    refused = dialog->isVisible();
                }
                c.quit(*application, dialog);
                cleanedUpEarly = !scene.appDelegate()->hasTriggers();
            });
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, [&] {
                ended = false;
                QCoreApplication::exit(1);
            });
            watchdog.start(10000);
            EXPECT_EQ(scene.run(), 0) << c.what;
            EXPECT_FALSE(scene.appDelegate()->hasTriggers()) << c.what;
        }
        http->release();
        EXPECT_TRUE(up) << c.what;
        EXPECT_TRUE(refused) << c.what;
        EXPECT_TRUE(ended) << c.what << ": the quit was refused";
        EXPECT_FALSE(cleanedUpEarly) << c.what << ": the runtime was torn down before the quit was certain";
    }
}

// From the status menu while the window is closed: the window comes first, the sheet over it once it
// is drawn (a sheet before the window's first frame holds that frame up).
TEST_F(SceneTest, StatusMenuEntriesThatOpenASheetWaitForTheWindowToBeDrawn) {
    sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
    VelmoApp scene(host);
    struct SheetShown : QObject {
        QMainWindow* window = nullptr;
        std::vector<bool> windowExposed;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<SheetDialog*>(watched))
                windowExposed.push_back(window->windowHandle() && window->windowHandle()->isExposed());
            return false;
        }
    } shown;
    const std::vector<std::vector<std::string>> entries = {{"Optimizer", "Scan Now"}, {"Check for Updates…"}};
    std::vector<bool> chosen;
    QTimer::singleShot(0, [&] {
        shown.window = scene.mainWindow();
        QApplication::instance()->installEventFilter(&shown);
        for (const auto& entry : entries) {
            scene.mainWindow()->hide();
            QApplication::processEvents();
            const std::size_t before = shown.windowExposed.size();
            chosen.push_back(sim.statusItems->choose(entry));
            QElapsedTimer waited;
            waited.start();
            while (shown.windowExposed.size() == before && waited.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            // Out of the way for the next entry.
            const auto runtime = scene.appDelegate()->runtime();
            runtime->optimizer()->cancelCleanup();
            for (auto* dialog : scene.mainWindow()->findChildren<SheetDialog*>()) dialog->hide();
        }
        QApplication::instance()->removeEventFilter(&shown);
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    EXPECT_EQ(chosen, std::vector<bool>(entries.size(), true));
    EXPECT_EQ(shown.windowExposed, std::vector<bool>(entries.size(), true));
}

TEST_F(SceneTest, ShowsTheMainWindowTitledVelmoAndQuitsThroughTheDelegate) {
    VelmoApp scene(host);
    bool visible = false;
    std::string title;
    QTimer::singleShot(0, [&] {
        visible = scene.mainWindow()->isVisible();
        title = scene.mainWindow()->windowTitle().toStdString();
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    EXPECT_TRUE(visible);
    EXPECT_EQ(title, "Velmo");
    EXPECT_TRUE(scene.appDelegate()->runtime()->hasStarted());
    EXPECT_FALSE(scene.appDelegate()->hasTriggers());  // the delegate cleaned up on termination
}

TEST_F(SceneTest, AFinderLaunchNeverShowsTheWindowButCanOpenItLater) {
    sim.appInfo->setArguments({"velmo", "--velmo-finder-action"});
    VelmoApp scene(host);
    bool hiddenAtLaunch = false, shownLater = false;
    platform::ActivationPolicy policyAtLaunch{};
    QTimer::singleShot(0, [&] {
        hiddenAtLaunch = !scene.mainWindow()->isVisible();
        policyAtLaunch = application->activationPolicy();
        // The opener was still registered: a request to see the window shows it.
        scene.appDelegate()->runtime()->uiController()->showMainWindow();
        shownLater = scene.mainWindow()->isVisible();
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    EXPECT_TRUE(hiddenAtLaunch);
    EXPECT_EQ(policyAtLaunch, platform::ActivationPolicy::accessory);
    EXPECT_TRUE(shownLater);
    EXPECT_EQ(application->activationPolicy(), platform::ActivationPolicy::regular);
}

// Also at the next launch when the first one ended with the sheet still up (quit, or a signal):
// the settings that launch stored are no earlier installation.
TEST_F(SceneTest, AFreshHomeGetsTheSetupSheetOverTheMainWindowUntilItIsClosed) {
    std::vector<bool> sheetShown;
    for (int launch = 0; launch < 2; ++launch) {
        VelmoApp scene(host);
        bool shown = false;
        QTimer::singleShot(0, [&] {
            // The sheet comes once the window is on screen.
            QElapsedTimer waited;
            waited.start();
            while (!shown && waited.elapsed() < 5000) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                const auto* dialog = scene.mainWindow()->findChild<QDialog*>();
                shown = dialog && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal;
            }
            application->terminate();
        });
        EXPECT_EQ(scene.run(), 0);
        sheetShown.push_back(shown);  // and the quit was not held up by it
    }
    EXPECT_EQ(sheetShown, std::vector<bool>({true, true}));
}

TEST_F(SceneTest, AnEarlierInstallationGetsNoSheetAndIsMarkedCompleted) {
    const auto standard = sim.defaults->domain("com.quintel.Velmo");
    standard->set("app.runInBackground", platform::PropertyValue(true));
    VelmoApp scene(host);
    bool sheetShown = true;
    QTimer::singleShot(0, [&] {
        QApplication::processEvents();
        const auto* dialog = scene.mainWindow()->findChild<QDialog*>();
        sheetShown = dialog && dialog->isVisible();
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    EXPECT_FALSE(sheetShown);
    EXPECT_EQ(standard->boolean("setupAssistant.completed"), true);
}

TEST_F(SceneTest, WithoutANotificationServiceAResultOfAShortcutWaitsForTheWindowInsteadOfABoxOverOtherWork) {
    sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
    sim.desktopNotifications->setAvailable(false);
    VelmoApp scene(host);
    struct Seen {
        bool box;
        std::optional<std::string> line;
    };
    std::vector<Seen> seen;
    bool activeAfter = true;
    QTimer::singleShot(0, [&] {
        const auto runtime = scene.appDelegate()->runtime();
        auto* main = static_cast<AppRootView*>(scene.mainWindow()->centralWidget())->mainView();
        const auto look = [&] {
            QApplication::processEvents();
            sim.mainLoop->runUntilIdle();
            QApplication::processEvents();
            seen.push_back({main->presentedAlert() != nullptr, runtime->settings()->operationMessage.get()});
        };
        // Closed window, then a minimised one: the shortcut's handler runs while the user is elsewhere.
        scene.mainWindow()->hide();
        runtime->utilities()->clearClipboard();
        look();
        runtime->uiController()->showMainWindow();
        look();
        main->presentedAlert()->buttons().front()->click();
        scene.mainWindow()->showMinimized();
        QApplication::processEvents();
        runtime->utilities()->centerAllWindows();
        look();
        runtime->uiController()->showMainWindow();
        look();
        main->presentedAlert()->buttons().front()->click();
        // On screen, but the user works in another program.
        QApplication::setActiveWindow(nullptr);
        runtime->utilities()->clearClipboard();
        look();
        activeAfter = scene.mainWindow()->isActiveWindow();
        QApplication::setActiveWindow(scene.mainWindow());
        look();
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_FALSE(seen[0].box);
    EXPECT_EQ(seen[0].line, "Clipboard udah dikosongin.");
    EXPECT_TRUE(seen[1].box);  // the window is back: the line comes up over it
    EXPECT_FALSE(seen[2].box);
    EXPECT_TRUE(seen[2].line.has_value());
    EXPECT_TRUE(seen[3].box);
    EXPECT_FALSE(seen[4].box);
    EXPECT_TRUE(seen[4].line.has_value());
    EXPECT_FALSE(activeAfter) << "the line took the focus from the other program";
    EXPECT_TRUE(seen[5].box);  // the user came back to the window
    EXPECT_TRUE(sim.desktopNotifications->notices().empty());
}

TEST_F(SceneTest, AResultOfAnActionWhileTheUserIsElsewhereIsADesktopNotificationAndLeavesTheWindowAlone) {
    sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
    sim.screenSaver->setAvailable(false);
    VelmoApp scene(host);
    struct Seen {
        bool box;
        bool shown;
        bool active;
        std::optional<std::string> line;
    };
    std::vector<Seen> seen;
    QTimer::singleShot(0, [&] {
        const auto runtime = scene.appDelegate()->runtime();
        auto* main = static_cast<AppRootView*>(scene.mainWindow()->centralWidget())->mainView();
        const auto look = [&] {
            QApplication::processEvents();
            sim.mainLoop->runUntilIdle();
            QApplication::processEvents();
            seen.push_back({main->presentedAlert() != nullptr, scene.mainWindow()->isVisible(),
                            scene.mainWindow()->isActiveWindow(),
                            runtime->settings()->operationMessage.get()});
        };
        // The window closed: the status menu's Start Screen Saver fails.
        scene.mainWindow()->hide();
        runtime->utilities()->startScreenSaver();
        look();
        // The window open behind another program's: a shortcut's Clear Clipboard.
        runtime->uiController()->showMainWindow();
        QApplication::processEvents();
        QApplication::setActiveWindow(nullptr);
        runtime->utilities()->clearClipboard();
        look();
        // In the window: the box, no notice.
        QApplication::setActiveWindow(scene.mainWindow());
        QApplication::processEvents();
        runtime->utilities()->centerAllWindows();
        look();
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(seen[i].box) << i;
        EXPECT_FALSE(seen[i].line.has_value()) << i << ": the notice showed it, nothing waits";
    }
    EXPECT_FALSE(seen[0].shown);
    EXPECT_FALSE(seen[1].active) << "the result took the focus from the other program";
    EXPECT_TRUE(seen[2].box);
    EXPECT_EQ(sim.desktopNotifications->notices(),
              (std::vector<platform::DesktopNotice>{
                  {"Tindakan Gagal", "Screen saver nggak tersedia di desktop ini.", true},
                  {"Velmo", "Clipboard udah dikosongin.", false}}));
}

// Compare Files from the window: its file panel runs a loop of its own, and when it has closed no
// window is active until the window manager gives the focus back to the main window. The result is
// the window's all the same; once the click is handled, a result while the user is in another program
// is a notification again.
TEST_F(SceneTest, AResultOfAnActionStartedInTheWindowComesUpThereAfterItsFilePanel) {
    sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
    const auto folder = home.path() / "compare";
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.txt", "b.txt"}) std::ofstream(folder / name) << "same bytes";
    host.filePanels = std::make_shared<QtFilePanels>(home.path());
    VelmoApp scene(host);
    QString boxText;
    QWidget* boxOver = nullptr;
    QMainWindow* mainWindow = nullptr;
    bool panelAnswered = false;
    std::size_t noticesAfterCompare = 0;
    QTimer::singleShot(0, [&] {
        mainWindow = scene.mainWindow();
        auto* main = static_cast<AppRootView*>(mainWindow->centralWidget())->mainView();
        QApplication::setActiveWindow(mainWindow);
        QApplication::processEvents();
        QPushButton* choose = nullptr;
        QScrollArea* tweaks = main->page(SidebarDestination::tweaks);
        for (auto* row : tweaks->findChildren<QWidget*>())
            if (row->property("finderAction").toString() == "compareFiles")
                choose = row->findChild<QPushButton*>("chooseButton");
        if (!choose) {
            ADD_FAILURE() << "no Choose… of Compare Files";
            application->terminate();
            return;
        }
        tweaks->ensureWidgetVisible(choose);
        QTimer::singleShot(0, [&] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!panel) return;
            QApplication::setActiveWindow(panel);
            // Closed, it leaves no window active, as under a window manager until it hands the focus on.
            QObject::connect(panel, &QDialog::accepted, [] { QApplication::setActiveWindow(nullptr); });
            panel->setDirectory(QString::fromStdString(folder.string()));
            panel->findChild<QLineEdit*>("fileNameEdit")->setText(R"("a.txt" "b.txt")");
            panelAnswered = true;
            QTest::mouseClick(
                panel->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open),
                Qt::LeftButton);
        });
        QTest::mouseClick(choose, Qt::LeftButton);
        QApplication::processEvents();
        if (QMessageBox* box = main->presentedAlert()) {
            boxText = box->informativeText();
            boxOver = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            box->buttons().front()->click();
        }
        noticesAfterCompare = sim.desktopNotifications->notices().size();
        // The loop has waited since: the click is handled. Now the user works in another program.
        QTimer::singleShot(0, [&] {
            QApplication::setActiveWindow(nullptr);
            scene.appDelegate()->runtime()->utilities()->clearClipboard();
            QApplication::processEvents();
            application->terminate();
        });
    });
    EXPECT_EQ(scene.run(), 0);
    EXPECT_TRUE(panelAnswered);
    EXPECT_EQ(boxText, "Semua file sama persis (byte-per-byte).");
    EXPECT_EQ(boxOver, mainWindow);
    EXPECT_EQ(noticesAfterCompare, 0u);
    EXPECT_EQ(sim.desktopNotifications->notices(),
              (std::vector<platform::DesktopNotice>{{"Velmo", "Clipboard udah dikosongin.", false}}));
}

TEST_F(SceneTest, TheClipboardPanelsResultComesUpOverThePanelAndLeavesTheMainWindowFree) {
    sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
    VelmoApp scene(host);
    QWidget* over = nullptr;
    QWidget* panel = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    testkit::ShownAlert shown;
    QTimer::singleShot(0, [&] {
        const auto runtime = scene.appDelegate()->runtime();
        auto* main = static_cast<AppRootView*>(scene.mainWindow()->centralWidget())->mainView();
        runtime->utilities()->setClipboardHistoryEnabled(true);
        sim.pasteboard->simulateCopyText("catatan");
        runtime->utilities()->clipboardHistoryService()->poll();
        scene.clipboardHistoryPanel()->show();
        panel = scene.clipboardHistoryPanel()->panel();
        // The show's own activations first, then the user clicks into the panel.
        QApplication::processEvents();
        QApplication::setActiveWindow(panel);
        QApplication::processEvents();
        auto* clear =
            scene.clipboardHistoryPanel()->panel()->findChild<QPushButton*>("clipboardHistoryClear");
        if (!clear) {
            ADD_FAILURE() << "no Clear History button";
        } else {
            clear->click();
            QApplication::processEvents();
        }
        if (QMessageBox* box = main->presentedAlert()) {
            over = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            modality = box->windowModality();
            shown = testkit::shownAlert(box);
        }
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    // Over the panel, which stays above other windows, and modal to it alone.
    EXPECT_NE(over, nullptr);
    EXPECT_NE(over, scene.mainWindow());
    EXPECT_EQ(over, panel);
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(shown.title, "Velmo");
    EXPECT_EQ(shown.message, "Clipboard History udah dikosongin.");
}

TEST_F(SceneTest, AnAlertIsWideEnoughForItsTitleAndWrapsBetweenWords) {
    sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
    VelmoApp scene(host);
    int width = 0;
    bool bold = false, wraps = false;
    QTimer::singleShot(0, [&] {
        const auto runtime = scene.appDelegate()->runtime();
        auto* main = static_cast<AppRootView*>(scene.mainWindow()->centralWidget())->mainView();
        QApplication::setActiveWindow(scene.mainWindow());
        runtime->settings()->operationMessage = std::string("Ok.");
        QApplication::processEvents();
        if (QMessageBox* box = main->presentedAlert()) {
            QApplication::processEvents();
            width = box->width();
            const auto* title = box->findChild<QLabel*>("qt_msgbox_label");
            bold = title && title->font().bold();
            const auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel");
            // The title's wrapping is the box's own: it turns it on when the title outgrows its limit.
            wraps = message && message->wordWrap();
        }
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    EXPECT_GE(width, platform::linux_impl::AlertBox::minimumWidth);
    EXPECT_TRUE(bold);
    EXPECT_TRUE(wraps);
}

TEST_F(SceneTest, AFirstLaunchStoresEachSettingsDomainOnceAfterTheWindowIsOnScreen) {
    const auto standard = sim.defaults->domain("com.quintel.Velmo");
    const auto suite = sim.defaults->domain("QR2741M509.com.quintel.Velmo");
    VelmoApp scene(host);
    std::size_t writesAtFirstTurn = 0, standardWrites = 0, suiteWrites = 0;
    bool exposedWhenStored = false;
    QTimer::singleShot(0, [&] {
        writesAtFirstTurn = standard->writeCount() + suite->writeCount();
        QElapsedTimer waited;
        waited.start();
        while ((standard->writeCount() == 0 || suite->writeCount() == 0) && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        exposedWhenStored = scene.mainWindow()->windowHandle()->isExposed();
        // A few more turns: nothing else of the launch writes again.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        standardWrites = standard->writeCount();
        suiteWrites = suite->writeCount();
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    EXPECT_EQ(writesAtFirstTurn, 0u);
    EXPECT_TRUE(exposedWhenStored);
    EXPECT_EQ(standardWrites, 1u);
    EXPECT_EQ(suiteWrites, 1u);
    // The launch's update check, the corrected settings and the Finder menu's switches are all in.
    EXPECT_TRUE(standard->date("updates.lastAutomaticCheck").has_value());
    EXPECT_TRUE(standard->contains("app.runInBackground"));
    EXPECT_EQ(suite->boolean(FinderMenuSettings::defaultOffMarkerKey), true);
}

TEST_F(SceneTest, WorkLeftForAfterTheFirstFrameWaitsForAWindowToBeDrawn) {
    std::vector<std::string> ran;
    application->afterFirstFrame([&] { ran.push_back("first"); });
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_TRUE(ran.empty());  // no window yet

    QWidget window;
    window.setObjectName("main");
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (ran.empty() && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(window.windowHandle()->isExposed());
    EXPECT_EQ(ran, std::vector<std::string>{"first"});

    // Later work runs a turn later, not at once.
    application->afterFirstFrame([&] { ran.push_back("later"); });
    EXPECT_EQ(ran.size(), 1u);
    QApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "later"}));
}

TEST_F(SceneTest, CtrlCommaOpensSettingsAndCtrlQQuitsFromTheMainWindow) {
    sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
    VelmoApp scene(host);
    std::optional<SidebarDestination> selected;
    bool quitByKey = true;
    QTimer::singleShot(0, [&] {
        auto* main = static_cast<AppRootView*>(scene.mainWindow()->centralWidget())->mainView();
        scene.mainWindow()->activateWindow();
        QApplication::processEvents();
        QTest::keyClick(main->sidebarList(), Qt::Key_Comma, Qt::ControlModifier);
        selected = main->selection();
        // Should the key not quit, the test ends the program itself.
        QTimer::singleShot(10000, [&] {
            quitByKey = false;
            application->terminate();
        });
        QTest::keyClick(main->sidebarList(), Qt::Key_Q, Qt::ControlModifier);
    });
    EXPECT_EQ(scene.run(), 0);
    EXPECT_EQ(selected, SidebarDestination::settings);
    EXPECT_TRUE(quitByKey);
}

TEST_F(SceneTest, TheWindowComesBackWhereTheUserLeftItAndWhollyOnAScreen) {
    sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
    VelmoApp scene(host);
    QPoint left, kept, outside, broughtBack;
    QRect area, frame;
    bool placedAtFirst = true;
    QTimer::singleShot(0, [&] {
        QMainWindow* window = scene.mainWindow();
        // The first place is the window manager's: clear of the desktop's panels.
        placedAtFirst = window->testAttribute(Qt::WA_Moved);
        // Closed, then opened from the status menu; meanwhile a window manager may give the window a
        // place of its own (here: the screen's corner).
        const auto reopen = [&](bool placedElsewhere) {
            window->hide();
            QApplication::processEvents();
            if (placedElsewhere) window->move(area.topLeft());
            scene.appDelegate()->runtime()->uiController()->showMainWindow();
            QApplication::processEvents();
        };
        area = window->screen()->availableGeometry();
        // This platform's screen is hardly larger than the window: the user moves it down a little
        // (and a window wider than the screen stays at its left edge).
        const int room = area.height() - window->frameGeometry().height();
        left = area.topLeft() + QPoint(0, std::max(0, room / 2));
        window->move(left);
        QApplication::processEvents();
        reopen(true);
        kept = window->pos();
        // Left hanging over the screen's bottom right corner.
        window->move(area.bottomRight() - QPoint(100, 15));
        QApplication::processEvents();
        outside = window->pos();
        reopen(false);
        frame = window->frameGeometry();
        broughtBack = window->pos();
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    EXPECT_FALSE(placedAtFirst);
    ASSERT_NE(left, area.topLeft()) << "no room on this screen to move the window";
    EXPECT_EQ(kept, left);
    EXPECT_NE(broughtBack, outside);
    // Wholly in the screen's work area; a window wider than the screen starts at its left edge.
    EXPECT_GE(frame.left(), area.left());
    EXPECT_GE(frame.top(), area.top());
    EXPECT_LE(frame.bottom(), area.bottom());
    EXPECT_LE(frame.right(), std::max(area.right(), area.left() + frame.width() - 1));
}

// The place and size the window had when the program ended come back at the next launch, wholly on a
// screen; without a stored place the program can read, the first place is the window manager's.
TEST_F(SceneTest, TheWindowComesBackAfterARelaunchWhereItWasAndAsLarge) {
    const auto standard = sim.defaults->domain("com.quintel.Velmo");
    standard->set("app.runInBackground", platform::PropertyValue(true));
    struct Shown {
        QRect client, frame, area;
        bool placed = false;
    };
    // One launch: notes the window as it first shows, lets `act` move it, and quits.
    const auto launch = [&](const std::function<void(QMainWindow&)>& act = {}) {
        VelmoApp scene(host);
        Shown shown;
        QTimer::singleShot(0, [&] {
            QMainWindow& window = *scene.mainWindow();
            shown = {window.geometry(), window.frameGeometry(), window.screen()->availableGeometry(),
                     window.testAttribute(Qt::WA_Moved)};
            if (act) act(window);
            QApplication::processEvents();
            application->terminate();
        });
        EXPECT_EQ(scene.run(), 0);
        return shown;
    };

    QRect left;
    const Shown first = launch([&](QMainWindow& window) {
        // This platform's screen is hardly larger than the window: a little lower and a little taller.
        const QRect area = window.screen()->availableGeometry();
        window.resize(window.width(), area.height() - 20);
        window.move(area.left(), area.top() + 10);
        QApplication::processEvents();
        left = window.geometry();
    });
    EXPECT_FALSE(first.placed);
    ASSERT_NE(left.size(), first.client.size()) << "the window could not be resized here";
    const Shown second = launch();
    EXPECT_TRUE(second.placed);
    EXPECT_EQ(second.client, left);
    const auto stored = standard->dictionary(VelmoApp::mainWindowFrameKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->at("y"), platform::PropertyValue(left.y()));
    EXPECT_EQ(stored->at("height"), platform::PropertyValue(left.height()));

    // Stored off every screen and larger than any: wholly on the screen, as small as the window can be.
    const QRect frame = second.frame, client = second.client;
    standard->set(VelmoApp::mainWindowFrameKey, platform::PropertyValue(platform::PropertyDictionary{
                                                    {"x", 5000},
                                                    {"y", -4000},
                                                    {"width", 9000},
                                                    {"height", 9000},
                                                    {"frameLeft", client.left() - frame.left()},
                                                    {"frameTop", client.top() - frame.top()},
                                                    {"frameRight", frame.right() - client.right()},
                                                    {"frameBottom", frame.bottom() - client.bottom()}}));
    const Shown far = launch();
    EXPECT_GE(far.frame.left(), far.area.left());
    EXPECT_GE(far.frame.top(), far.area.top());
    EXPECT_LE(far.frame.bottom(), far.area.bottom());
    EXPECT_LE(far.frame.right(), std::max(far.area.right(), far.area.left() + far.frame.width() - 1));
    EXPECT_EQ(far.client.width(),
              std::max(far.area.width() - (far.frame.width() - far.client.width()), MainView::minimumWidth));

    // A value of another shape is no place.
    standard->set(VelmoApp::mainWindowFrameKey,
                  platform::PropertyValue(platform::PropertyDictionary{{"x", 10}, {"y", "20"}}));
    EXPECT_FALSE(launch().placed);
}
