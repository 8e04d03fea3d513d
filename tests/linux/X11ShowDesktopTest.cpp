// Show desktop on a private X server, with openbox as the window manager and without one; the mode is
// read back with wmctrl.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "platform/linux/X11ShowDesktop.h"
#include "testkit/ProgramOutput.h"
#include "testkit/XvfbServer.h"

using velmo::platform::linux_impl::X11ShowDesktop;
using velmo::testkit::runProgram;
using velmo::testkit::XvfbServer;

namespace {

// "ON" or "OFF" as wmctrl reads the window manager's show-desktop mode; else what wmctrl said.
std::string modeLine(const std::string& display) {
    const auto shown = runProgram({"/usr/bin/wmctrl", "-m"}, {{"DISPLAY", display}});
    for (const char* mode : {"ON", "OFF"})
        if (shown.output.find(std::string("\"showing the desktop\" mode: ") + mode + "\n") !=
            std::string::npos)
            return mode;
    return shown.output;
}

}  // namespace

TEST(X11ShowDesktop, EachCallFlipsTheWindowManagersMode) {
    if (::access("/usr/bin/wmctrl", X_OK) != 0)
        GTEST_SKIP() << "wmctrl is not installed (scripts/setup installs it)";
    XvfbServer server(XvfbServer::Options{{"640x480x24"}, true});
    if (!server.problem().empty()) GTEST_SKIP() << server.problem();
    // openbox announces itself a moment before it sets up the mode ("N/A" until then), and a request in
    // that moment is undone by its set-up: wait (bounded) for the mode.
    for (int i = 0; i < 250 && modeLine(server.display()) != "OFF"; ++i) ::poll(nullptr, 0, 20);
    ASSERT_EQ(modeLine(server.display()), "OFF");
    X11ShowDesktop desktop(server.display());
    EXPECT_TRUE(desktop.toggle());
    EXPECT_EQ(modeLine(server.display()), "ON");
    EXPECT_TRUE(desktop.toggle());
    EXPECT_EQ(modeLine(server.display()), "OFF");
}

TEST(X11ShowDesktop, WithoutAWindowManagerOrADisplayNothingIsAsked) {
    XvfbServer server;
    if (!server.problem().empty()) GTEST_SKIP() << server.problem();
    EXPECT_FALSE(X11ShowDesktop(server.display()).toggle());
    EXPECT_FALSE(X11ShowDesktop(":99999").toggle());
}
