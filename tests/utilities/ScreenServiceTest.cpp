/*
 * Tests starting the screen saver and toggling Show Desktop against simulated backends. Each test
 * switches availability or permission on the backends, calls the service, and checks the error's
 * case and exact text as well as what reached the desktop. The order of the checks is tested too,
 * since it decides which reason the user reads.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimScreenSaver.h"
#include "platform/sim/SimShowDesktop.h"
#include "utilities/ScreenService.h"
#include "utilities/UtilityError.h"

using velmo::ScreenService;
using velmo::UtilityError;
using namespace velmo::platform::sim;

namespace {

// The test and the service share the three backends, so a test can change a condition between two
// calls on the same service.
struct Screen {
    std::shared_ptr<SimScreenSaver> saver = std::make_shared<SimScreenSaver>();
    std::shared_ptr<SimShowDesktop> desktop = std::make_shared<SimShowDesktop>();
    std::shared_ptr<SimAccessibility> accessibility = std::make_shared<SimAccessibility>();
    ScreenService service{saver, desktop, accessibility};
};

// The error that the call throws, or a test failure when it throws none.
template <class F>
UtilityError errorOf(F&& call) {
    try {
        call();
    } catch (const UtilityError& error) {
        return error;
    }
    // Marks the test as failed without leaving the function; the placeholder error below only
    // gives the caller something to return.
    ADD_FAILURE() << "no error";
    return UtilityError::unavailable("");
}

}  // namespace

TEST(ScreenService, StartsTheScreenSaverOrSaysThereIsNone) {
    Screen screen;
    screen.service.startScreenSaver();
    EXPECT_EQ(screen.saver->startCount(), 1);

    screen.saver->setAvailable(false);
    const auto error = errorOf([&] { screen.service.startScreenSaver(); });
    EXPECT_EQ(error.errorCase(), UtilityError::Case::unavailable);
    EXPECT_STREQ(error.what(), "Screen saver nggak tersedia di desktop ini.");
}

TEST(ScreenService, EachShowDesktopFlipsTheMode) {
    Screen screen;
    screen.service.showDesktop();
    EXPECT_TRUE(screen.desktop->isShowingDesktop());
    screen.service.showDesktop();
    EXPECT_FALSE(screen.desktop->isShowingDesktop());
}

TEST(ScreenService, ShowDesktopNeedsTrustAndAGesture) {
    Screen screen;
    screen.accessibility->setProcessTrusted(false);
    auto error = errorOf([&] { screen.service.showDesktop(); });
    EXPECT_EQ(error.errorCase(), UtilityError::Case::permissionRequired);
    EXPECT_STREQ(error.what(),
                 "Aktifkan izin Accessibility untuk Velmo: di Linux izin ini cuma ada di sesi X11. Login "
                 "lewat sesi X11, lalu coba lagi.");
    EXPECT_EQ(screen.desktop->toggleCount(), 0);  // nothing was asked of the desktop

    // With the permission back, the refusal can only come from the desktop, so the case changes
    // from permissionRequired to unavailable.
    screen.accessibility->setProcessTrusted(true);
    screen.desktop->setAvailable(false);
    error = errorOf([&] { screen.service.showDesktop(); });
    EXPECT_EQ(error.errorCase(), UtilityError::Case::unavailable);
    EXPECT_STREQ(error.what(), "Window manager di sesi ini nggak punya mode Show Desktop.");
}

// A Wayland session lets no program ask: it says so first, before the permission it could not give.
TEST(ScreenService, ShowDesktopOutsideItsSessionSaysWhyFirst) {
    Screen screen;
    EXPECT_EQ(screen.service.showDesktopUnavailableText(), std::nullopt);
    screen.desktop->setAvailableInSession(false);
    // Both obstacles are present at once. Getting unavailable rather than permissionRequired shows
    // that the session is checked first.
    screen.accessibility->setProcessTrusted(false);
    const auto error = errorOf([&] { screen.service.showDesktop(); });
    EXPECT_EQ(error.errorCase(), UtilityError::Case::unavailable);
    EXPECT_STREQ(error.what(), "Nggak bisa di sesi desktop ini: Show Desktop butuh sesi X11, bukan Wayland.");
    // The query and the thrown error must give the same words, so a reason shown in advance
    // matches the one a failed call gives.
    EXPECT_EQ(screen.service.showDesktopUnavailableText(), std::string(error.what()));
    EXPECT_EQ(screen.desktop->toggleCount(), 0);
}
