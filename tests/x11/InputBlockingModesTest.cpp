// Cleaning Mode and Cat Mode as a user of an X11 session meets them: a private Xvfb with Qt on it, the
// program's real Linux host, another application's focused window that counts what it receives, and
// the user's typing and clicking through XTest.
// clang-format off
#include "core/PermissionManager.h"
#include "platform/linux/LinuxEventTaps.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/QtApplication.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimRunningInstances.h"
#include "testkit/QtX11Session.h"
#include "testkit/X11InputProbe.h"
#include "tweaks/cleaning_mode/CleaningModeService.h"
#include "tweaks/cleaning_mode/CleaningModeViewModel.h"
#include "tweaks/cleaning_mode/InputBlockerError.h"
#include "ui/CleaningOverlayWindow.h"
#include "ui/QtOverlayWindows.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <gtest/gtest.h>
#include <sys/socket.h>

// Xlib last: its macros (None, Bool, Status…) clash with Qt and GoogleTest.
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

using namespace velmo;
using namespace std::chrono_literals;

namespace {

// The session every test of this program runs in: an X server, a private bus, a temporary home and a
// Qt application on the X server. Qt allows one application per process, so it is made once.
class X11Session : public ::testing::Environment {
public:
    void SetUp() override { qt_.start("velmo_x11_tests"); }
    void TearDown() override { qt_.stop(); }
    std::string problem() const { return qt_.problem(); }
    std::string display() const { return qt_.display(); }

private:
    testkit::QtX11Session qt_;
};

X11Session* session = static_cast<X11Session*>(::testing::AddGlobalTestEnvironment(new X11Session));

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

struct InputBlockingModes : ::testing::Test {
    std::shared_ptr<platform::linux_impl::QtApplication> application;
    platform::Host host;
    std::shared_ptr<QtOverlayWindows> overlays;
    std::unique_ptr<testkit::X11InputProbe> probe;
    std::shared_ptr<CleaningModeService> service;
    std::shared_ptr<CleaningModeViewModel> viewModel;

    void SetUp() override {
        if (!session->problem().empty()) GTEST_SKIP() << "no X session for this test: " << session->problem();
        application = std::make_shared<platform::linux_impl::QtApplication>();
        host = platform::linux_impl::makeLinuxHost(
            {"velmo"}, application, [this](std::shared_ptr<platform::linux_impl::QtScreens> screens) {
                overlays = std::make_shared<QtOverlayWindows>(std::move(screens));
                return overlays;
            });
        // The sibling processes of this test share its executable and would count as other copies.
        host.runningInstances = std::make_shared<platform::sim::SimRunningInstances>();
        probe = std::make_unique<testkit::X11InputProbe>(session->display());
    }
    void TearDown() override {
        if (viewModel) viewModel->cleanup();
    }

    void makeMode(bool showsOverlay, int minutes = 3) {
        auto minutesFunction = [minutes] { return minutes; };
        service = CleaningModeService::make(host, minutesFunction, showsOverlay);
        viewModel = CleaningModeViewModel::make(std::make_shared<PermissionManager>(host.permissions),
                                                service, minutesFunction, host.mainLoop);
    }
    // The switch, then the confirmation.
    void start() {
        viewModel->requestEnable();
        ASSERT_EQ(viewModel->state.get(), FeatureState::awaitingConfirmation);
        viewModel->confirmActivation();
    }
    bool isState(const FeatureState& state) { return viewModel->state.get() == state; }

    std::vector<CleaningOverlayWindow*> overlayWidgets() const {
        std::vector<CleaningOverlayWindow*> widgets;
        for (const auto window : service->overlayController()->windows())
            if (auto* widget = overlays->widget(window)) widgets.push_back(widget);
        return widgets;
    }

    // What the user types and clicks reaches the other application not once.
    void expectInputSwallowed() {
        const int keys = probe->keyEvents(), buttons = probe->buttonEvents();
        probe->type(XK_a);
        probe->type(XK_Return);
        probe->click(1);
        probe->click(3);
        EXPECT_EQ(probe->keyEvents(), keys);
        EXPECT_EQ(probe->buttonEvents(), buttons);
    }
    // After the mode: the same input arrives, and another client can take the keyboard and the pointer.
    void expectInputFree() {
        const int keys = probe->keyEvents(), buttons = probe->buttonEvents();
        probe->type(XK_a);
        probe->click(1);
        EXPECT_EQ(probe->keyEvents(), keys + 2);
        EXPECT_EQ(probe->buttonEvents(), buttons + 2);
        EXPECT_TRUE(probe->otherClientCanGrab());
        EXPECT_TRUE(service->overlayController()->windows().empty());
    }
    void pressCommandSixTimes() {
        for (int i = 0; i < 6; ++i) probe->type(i % 2 ? XK_Super_R : XK_Super_L);
    }
};

}  // namespace

TEST_F(InputBlockingModes, CleaningModeCoversEachScreenAndSwallowsEverythingUntilSixCommandPresses) {
    makeMode(true);
    start();
    ASSERT_EQ(viewModel->state.get(), FeatureState::active) << viewModel->failureMessage.get().value_or("");
    EXPECT_TRUE(viewModel->automaticExitDate.get().has_value());

    const auto screens = QGuiApplication::screens();
    const auto widgets = overlayWidgets();
    ASSERT_EQ(widgets.size(), static_cast<std::size_t>(screens.size()));
    for (int i = 0; i < screens.size(); ++i) {
        EXPECT_TRUE(widgets[i]->isVisible());
        EXPECT_EQ(widgets[i]->geometry(), screens[i]->geometry());
    }
    expectInputSwallowed();

    pressCommandSixTimes();
    ASSERT_TRUE(spinUntil([&] { return isState(FeatureState::inactive); }));
    EXPECT_FALSE(viewModel->automaticExitDate.get().has_value());
    EXPECT_FALSE(viewModel->failureMessage.get().has_value());
    EXPECT_FALSE(service->isActive());
    expectInputFree();
}

TEST_F(InputBlockingModes, CatModeBlocksTheSameBehindACompactPanelWithThePointerVisible) {
    makeMode(false);
    start();
    ASSERT_EQ(viewModel->state.get(), FeatureState::active) << viewModel->failureMessage.get().value_or("");

    const auto screens = QGuiApplication::screens();
    const auto widgets = overlayWidgets();
    ASSERT_EQ(widgets.size(), static_cast<std::size_t>(screens.size()));
    for (int i = 0; i < screens.size(); ++i) {
        EXPECT_TRUE(widgets[i]->isVisible());
        EXPECT_EQ(widgets[i]->size(), QSize(310, 90));
        EXPECT_TRUE(screens[i]->geometry().contains(widgets[i]->geometry()));
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The other application's window is not under the panel: only the tap keeps the input from it.
    expectInputSwallowed();

    pressCommandSixTimes();
    ASSERT_TRUE(spinUntil([&] { return isState(FeatureState::inactive); }));
    expectInputFree();
}

TEST_F(InputBlockingModes, TheAutomaticExitEndsTheModeAndLetsBothGrabsGo) {
    // The mode's timers on the virtual clock; the grab and the windows stay real.
    auto clock = std::make_shared<platform::sim::SimMainLoop>();
    host.mainLoop = clock;
    host.eventTaps = std::make_shared<platform::linux_impl::LinuxEventTaps>(clock);
    makeMode(true, 1);
    start();
    ASSERT_EQ(viewModel->state.get(), FeatureState::active) << viewModel->failureMessage.get().value_or("");
    clock->runUntilIdle();

    clock->advance(59s);  // the watchdog finds the mode healthy every second
    EXPECT_TRUE(isState(FeatureState::active));
    expectInputSwallowed();
    clock->advance(1s);
    EXPECT_TRUE(isState(FeatureState::inactive));
    EXPECT_FALSE(viewModel->failureMessage.get().has_value());
    expectInputFree();
}

TEST_F(InputBlockingModes, AKeyboardHeldByAnotherClientFailsTheActivationAndLeavesNothingBehind) {
    Display* other = XOpenDisplay(session->display().c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(
        XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
        GrabSuccess);
    XSync(other, False);

    makeMode(true);
    start();
    EXPECT_EQ(viewModel->state.get(),
              FeatureState::failed(std::string(InputBlockerError::eventTapUnavailableMessage)));
    EXPECT_EQ(viewModel->failureMessage.get(), std::string(InputBlockerError::eventTapUnavailableMessage));
    EXPECT_FALSE(service->isActive());
    EXPECT_TRUE(service->overlayController()->windows().empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    XCloseDisplay(other);
    expectInputFree();
}

TEST_F(InputBlockingModes, ALostXConnectionEndsTheModeAndTheProgramGoesOn) {
    makeMode(true);
    start();
    ASSERT_EQ(viewModel->state.get(), FeatureState::active) << viewModel->failureMessage.get().value_or("");
    const auto& tap = service->inputBlocker()->installedTap();
    ASSERT_TRUE(tap);
    const auto taps = std::dynamic_pointer_cast<platform::linux_impl::LinuxEventTaps>(host.eventTaps);
    ASSERT_TRUE(taps);
    const int socket = taps->connectionSocket(tap->tap());
    ASSERT_GE(socket, 0);
    ::shutdown(socket, SHUT_RDWR);

    ASSERT_TRUE(spinUntil([&] { return isState(FeatureState::inactive); }));
    EXPECT_FALSE(service->isActive());
    expectInputFree();

    // A new connection serves the next activation.
    start();
    EXPECT_TRUE(isState(FeatureState::active));
    expectInputSwallowed();
    viewModel->deactivate();
    EXPECT_TRUE(isState(FeatureState::inactive));
    expectInputFree();
}
