#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "app/AppRuntime.h"
#include "app/VelmoAppDelegate.h"
#include "platform/linux/QtApplication.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/sim/SimHost.h"
#include "testkit/QtApp.h"
#include "testkit/TempDir.h"
#include "ui/AppRootView.h"
#include "ui/MainView.h"
#include "ui/UiTheme.h"
#include "ui/VelmoApp.h"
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
        host = sim.host();
        host.mainLoop = std::make_shared<platform::linux_impl::QtMainLoop>();
        host.application = application;
    }
};

}  // namespace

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

TEST_F(SceneTest, AFreshHomeGetsTheSetupSheetOverTheMainWindow) {
    VelmoApp scene(host);
    bool sheetShown = false;
    QTimer::singleShot(0, [&] {
        // The sheet comes once the window is on screen.
        QElapsedTimer waited;
        waited.start();
        while (!sheetShown && waited.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            const auto* dialog = scene.mainWindow()->findChild<QDialog*>();
            sheetShown = dialog && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal;
        }
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    EXPECT_TRUE(sheetShown);  // and the quit was not held up by it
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

TEST_F(SceneTest, AResultOfAShortcutWaitsForTheWindowInsteadOfABoxOverOtherWork) {
    sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
    VelmoApp scene(host);
    struct Seen {
        bool box;
        std::optional<std::string> line;
    };
    std::vector<Seen> seen;
    QTimer::singleShot(0, [&] {
        const auto runtime = scene.appDelegate()->runtime();
        auto* main = static_cast<AppRootView*>(scene.mainWindow()->centralWidget())->mainView();
        const auto look = [&] {
            QApplication::processEvents();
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
        application->terminate();
    });
    EXPECT_EQ(scene.run(), 0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[0].box);
    EXPECT_EQ(seen[0].line, "Clipboard udah dikosongin.");
    EXPECT_TRUE(seen[1].box);  // the window is back: the line comes up over it
    EXPECT_FALSE(seen[2].box);
    EXPECT_TRUE(seen[2].line.has_value());
    EXPECT_TRUE(seen[3].box);
}

TEST_F(SceneTest, AnAlertIsWideEnoughForItsTitleAndWrapsBetweenWords) {
    sim.defaults->domain("com.quintel.Velmo")->set("app.runInBackground", platform::PropertyValue(true));
    VelmoApp scene(host);
    int width = 0;
    bool bold = false, wraps = false;
    QTimer::singleShot(0, [&] {
        const auto runtime = scene.appDelegate()->runtime();
        auto* main = static_cast<AppRootView*>(scene.mainWindow()->centralWidget())->mainView();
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
    EXPECT_GE(width, UiTheme::alertMinimumWidth);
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
