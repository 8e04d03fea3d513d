// The window follows the desktop's light or dark preference (the portal's Settings, live, else GTK's)
// and its text size.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <fstream>

#include "MainViewFixture.h"
#include "platform/linux/DesktopColorScheme.h"
#include "testkit/FakeDesktopService.h"
#include "ui/ElidedLabel.h"
#include "ui/UiTheme.h"

using namespace velmo;
using Scheme = platform::linux_impl::DesktopColorScheme::Scheme;

namespace {

struct Appearance : testkit::MainViewFixture {
    void TearDown() override {
        UiTheme::applyScheme(false);
        testkit::MainViewFixture::TearDown();
    }
    // The bus answers on the event loop: runs it until the condition holds, for at most ten seconds.
    static bool until(const std::function<bool()>& condition) {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > 10000) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    static bool isDark() {
        return QApplication::palette().color(QPalette::Window) ==
               UiTheme::darkPalette().color(QPalette::Window);
    }
    // Whether some drawn pixel of the icon, as the mode draws it, has the colour.
    static bool drawnIn(const QIcon& icon, QIcon::Mode mode, const QColor& colour) {
        const QImage image = icon.pixmap(18, 18, mode).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255 && pixel.rgb() == colour.rgb()) return true;
            }
        return false;
    }
};

// The test portal, dark to begin with, and a connection of the test's own to its bus.
struct PortalOnBus {
    explicit PortalOnBus(const char* name) : connectionName(QLatin1String(name)) {
        if (portal.problem().empty())
            bus = QDBusConnection::connectToBus(QString::fromStdString(portal.busAddress()), connectionName);
    }
    ~PortalOnBus() { QDBusConnection::disconnectFromBus(connectionName); }
    PortalOnBus(const PortalOnBus&) = delete;
    PortalOnBus& operator=(const PortalOnBus&) = delete;
    // Changes the desktop's preference as its settings would (1 dark, 2 light); the portal signals it.
    bool setScheme(unsigned value) {
        QDBusMessage set = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/velmo/Test",
                                                          "org.velmo.Test", "SetColorScheme");
        set << value;
        return bus.call(set).type() == QDBusMessage::ReplyMessage;
    }

    testkit::FakeDesktopService portal{testkit::FakeDesktopService::Kind::darkSettingsPortal};
    QString connectionName;
    QDBusConnection bus{QString()};
};

}  // namespace

TEST_F(Appearance, ThePortalsDarkThenLightIsAppliedLiveToTheWholeWindow) {
    PortalOnBus desktop("appearance");
    const auto& portal = desktop.portal;
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    ASSERT_TRUE(desktop.bus.isConnected());
    makeView();
    auto follower = UiTheme::followDesktopScheme(desktop.bus);
    ASSERT_TRUE(until([] { return isDark(); })) << portal.record();
    EXPECT_EQ(follower->current(), Scheme::dark);
    EXPECT_NE(portal.record().find("Read org.freedesktop.appearance color-scheme"), std::string::npos);

    const auto* detail = view->findChild<ElidedLabel*>("rowDetail");
    ASSERT_NE(detail, nullptr);
    const auto check = [&](bool dark) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The widgets take the application's palette through posted events, which a loaded machine may
        // not have delivered yet when the application's palette has changed.
        ASSERT_TRUE(until([&] {
            return (detail->palette().color(QPalette::WindowText).lightnessF() > 0.5) == dark &&
                   view->sidebarList()->palette().color(QPalette::Base) ==
                       QApplication::palette().color(QPalette::Window);
        }));
        // Secondary text stays readable: light on dark, dark on light.
        EXPECT_EQ(detail->palette().color(QPalette::WindowText).lightnessF() > 0.5, dark);
        EXPECT_EQ(view->palette().color(QPalette::Window).lightnessF() < 0.5, dark);
        // The sidebar's column takes the window's colour; a selected row's icon the highlighted text's.
        const QPalette list = view->sidebarList()->palette();
        EXPECT_EQ(list.color(QPalette::Base), QApplication::palette().color(QPalette::Window));
        const QIcon icon = view->sidebarList()->item(0)->icon();
        EXPECT_TRUE(drawnIn(icon, QIcon::Selected, QApplication::palette().color(QPalette::HighlightedText)));
        EXPECT_TRUE(drawnIn(icon, QIcon::Normal, QApplication::palette().color(QPalette::WindowText)));
    };
    check(true);

    ASSERT_TRUE(desktop.setScheme(2));
    ASSERT_TRUE(until([] { return !isDark(); })) << portal.record();
    EXPECT_EQ(follower->current(), Scheme::light);
    check(false);
}

// A launch follows the portal's change signal only from its first frame on: the portal's answer
// applies at once, and a change made before the signal is followed is read when it is.
TEST_F(Appearance, ALaunchFollowsThePortalsSignalFromItsFirstFrameAndLosesNoChangeBefore) {
    PortalOnBus desktop("appearance-later");
    const auto& portal = desktop.portal;
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    ASSERT_TRUE(desktop.bus.isConnected());
    std::function<void()> firstFrame;
    auto follower = UiTheme::followDesktopScheme(desktop.bus, [&](std::function<void()> task) { firstFrame = std::move(task); });
    ASSERT_TRUE(until([] { return isDark(); })) << portal.record();
    ASSERT_TRUE(firstFrame);

    ASSERT_TRUE(desktop.setScheme(2));
    firstFrame();
    ASSERT_TRUE(until([] { return !isDark(); })) << portal.record();
    EXPECT_EQ(follower->current(), Scheme::light);
    // From here on the signal is followed.
    ASSERT_TRUE(desktop.setScheme(1));
    ASSERT_TRUE(until([] { return isDark(); })) << portal.record();
    EXPECT_EQ(follower->current(), Scheme::dark);
    follower.reset();
}

TEST(DesktopColorScheme, WithoutAPortalPreferenceGtksDarkThemeDecides) {
    testkit::TempDir config;
    const auto write = [&](const char* version, const char* text) {
        std::filesystem::create_directories(config / version);
        std::ofstream(config / version / "settings.ini") << text;
    };
    using DCS = platform::linux_impl::DesktopColorScheme;
    EXPECT_EQ(DCS::fromPortalValue(1), Scheme::dark);
    EXPECT_EQ(DCS::fromPortalValue(2), Scheme::light);
    EXPECT_EQ(DCS::fromPortalValue(0), std::nullopt);
    EXPECT_EQ(DCS::fromPortalValue(7), std::nullopt);

    EXPECT_EQ(DCS::gtkPreference(std::nullopt, config.path()), Scheme::light);
    EXPECT_EQ(DCS::gtkPreference(std::string("Adwaita:dark"), config.path()), Scheme::dark);
    EXPECT_EQ(DCS::gtkPreference(std::string("Adwaita"), config.path()), Scheme::light);
    write("gtk-3.0", "[Settings]\ngtk-application-prefer-dark-theme = true\n");
    EXPECT_EQ(DCS::gtkPreference(std::nullopt, config.path()), Scheme::dark);
    // GTK 4's own file speaks first.
    write("gtk-4.0", "[Settings]\ngtk-application-prefer-dark-theme=0\n");
    EXPECT_EQ(DCS::gtkPreference(std::nullopt, config.path()), Scheme::light);
    write("gtk-4.0", "[Settings]\ngtk-application-prefer-dark-theme=1\n");
    EXPECT_EQ(DCS::gtkPreference(std::nullopt, config.path()), Scheme::dark);
}

TEST_F(Appearance, At20PointsTheSidebarRowsHoldTheirWholeText) {
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSizeF(20);
    QApplication::setFont(large);
    QMainWindow window;
    window.setCentralWidget(&makeView());
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    QListWidget* list = view->sidebarList();
    const QFontMetrics metrics(list->font());
    EXPECT_GE(metrics.height(), 20);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        const QRect rect = list->visualItemRect(item);
        EXPECT_GE(rect.height(), metrics.height()) << item->text().toStdString();
        EXPECT_GE(rect.width(), metrics.horizontalAdvance(item->text()) + list->iconSize().width())
            << item->text().toStdString();
    }
    window.takeCentralWidget();
    QApplication::setFont(before);
}
