// The overlay windows as widgets on Qt's offscreen platform, driven by the overlay controller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "platform/linux/QtMainLoop.h"
#include "platform/linux/QtScreens.h"
#include "testkit/QtApp.h"
#include "tweaks/cleaning_mode/CleaningOverlayController.h"
#include "ui/CleaningOverlayWindow.h"
#include "ui/QtOverlayWindows.h"

using namespace velmo;

namespace {

// Real Qt screens and overlay widgets under the real controller. The controller deals in window
// references, and overlays->widget() turns such a reference into the widget to inspect.
struct OverlayWidgets : ::testing::Test {
    std::shared_ptr<platform::MainLoop> mainLoop;
    std::shared_ptr<platform::NotificationCenter> notifications;
    std::shared_ptr<platform::linux_impl::QtScreens> screens;
    std::shared_ptr<QtOverlayWindows> overlays;
    std::shared_ptr<CleaningOverlayController> controller;

    // Each object is handed the ones made before it, so the order matters. The controller and the
    // overlays must share the same screens object, and the notifications run on the same main
    // loop.
    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        mainLoop = std::make_shared<platform::linux_impl::QtMainLoop>();
        notifications = std::make_shared<platform::NotificationCenter>(mainLoop);
        screens = std::make_shared<platform::linux_impl::QtScreens>(notifications, mainLoop);
        overlays = std::make_shared<QtOverlayWindows>(screens);
        controller = CleaningOverlayController::make(overlays, screens, notifications, mainLoop);
    }
    // Expects one window because the offscreen platform is taken to have a single screen. A
    // function that returns a value can't use ASSERT, so it gives null when there is no window and
    // the caller asserts on that.
    CleaningOverlayWindow* onlyWindow() const {
        EXPECT_EQ(controller->windows().size(), 1u);
        return controller->windows().empty() ? nullptr : overlays->widget(controller->windows()[0]);
    }
    // Reads the labels by object name in a fixed order. A label that isn't there gives
    // "<missing>", so the comparison fails with a readable text instead of a crash.
    static std::vector<std::string> lines(const QWidget* window) {
        std::vector<std::string> texts;
        for (const char* name : {"title", "instruction", "detail"}) {
            const auto* label = window->findChild<QLabel*>(name);
            texts.push_back(label ? label->text().toStdString() : "<missing>");
        }
        return texts;
    }
    // The overlay must lie over other windows and yet leave the keyboard focus where it was, hence
    // both the flag that refuses focus and the attribute that shows it without activation.
    static void expectAboveEverythingWithoutFocus(const QWidget* window) {
        const auto flags = window->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_FALSE(window->isActiveWindow());
    }
};

}  // namespace

TEST_F(OverlayWidgets, FullCoversEachScreenInBlackWithItsNoticeAndHidesThePointer) {
    ASSERT_TRUE(controller->show(15, false));
    const QScreen* screen = QGuiApplication::primaryScreen();
    auto* window = onlyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), screen->geometry());
    EXPECT_EQ(window->screen(), screen);
    expectAboveEverythingWithoutFocus(window);
    // Full mode takes the mouse input itself; compact mode sets this flag so that clicks reach
    // what lies beneath.
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(lines(window),
              (std::vector<std::string>{
                  "Cleaning Mode", "Tekan Super 6x buat keluar",
                  "Keyboard & mouse lagi dikunci. Otomatis keluar dalam 15 menit. Kalau perlu, Velmo "
                  "tetep bisa dihentiin dari konsol teks (Ctrl+Alt+F3)."}));
    EXPECT_EQ(window->grab().toImage().pixelColor(2, 2), QColor(Qt::black));
    // The blank pointer is an application-wide override, so hide() has to take it back. Left in
    // place, it would keep the pointer invisible after the overlay is gone.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

    controller->hide();
    EXPECT_TRUE(controller->windows().empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(OverlayWidgets, CompactIsASmallPanelInTheTopRightCornerThatLetsTheMouseThrough) {
    ASSERT_TRUE(controller->show(2, true));
    const QRect usable = QGuiApplication::primaryScreen()->availableGeometry();
    auto* window = onlyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // QRect::right() is the last column inside the rectangle, so the 1 is added to get the true
    // edge. With a usable area 800 wide from 0, right() is 799 and the panel starts at 470; being
    // 310 wide it ends 20 short of the edge, the same gap as at the top.
    EXPECT_EQ(window->geometry(), QRect(usable.right() + 1 - 330, usable.top() + 20, 310, 90));
    expectAboveEverythingWithoutFocus(window);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(lines(window), (std::vector<std::string>{"Cat Mode aktif", "Tekan Super 6x buat keluar",
                                                       "Auto-exit dalam 2 menit."}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);  // the pointer stays

    // The reference is copied before hide(), which empties the controller's list. Afterwards the
    // overlays must answer for the stale reference with null and "not visible".
    const auto ref = controller->windows()[0];
    controller->hide();
    EXPECT_EQ(overlays->widget(ref), nullptr);
    EXPECT_FALSE(overlays->isVisible(ref));
}
