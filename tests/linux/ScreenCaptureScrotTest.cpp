// Screenshots by the real capture tool on a private X server, the user's mouse and keyboard synthesised
// through XTest; the PNG files are read back by python3.
// clang-format off
#include "platform/linux/PosixProcessLauncher.h"
#include "platform/sim/SimMainLoop.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "utilities/ScreenCaptureService.h"
#include "utilities/UtilityError.h"

#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status…) clash with GoogleTest.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
// clang-format on

using velmo::ScreenCaptureMode;
using velmo::ScreenCaptureService;
using velmo::SystemCommandContext;
using velmo::UtilityError;
using velmo::platform::Locations;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::platform::sim::SimMainLoop;
using velmo::testkit::runProgram;
using velmo::testkit::TempDir;
using velmo::testkit::XvfbServer;
namespace fs = std::filesystem;

namespace {

// "WIDTH HEIGHT" from the PNG header of the file, or what python3 said about it.
std::string pngSize(const fs::path& file) {
    return runProgram({"/usr/bin/python3", "-c",
                       "import struct, sys\n"
                       "head = open(sys.argv[1], 'rb').read(24)\n"
                       "assert head[:8] == b'\\x89PNG\\r\\n\\x1a\\n' and head[12:16] == b'IHDR'\n"
                       "print('%d %d' % struct.unpack('>II', head[16:24]), end='')\n",
                       file.string()})
        .output;
}

// Whether a child of this process runs the program: /proc/PID/stat reads "PID (NAME) STATE PPID ...".
bool hasChildNamed(const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find(" (");
        const auto close = line.rfind(") ");
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (line.substr(open + 2, close - open - 2) == name && parent == ::getpid()) return true;
    }
    return false;
}

struct ScreenCaptureScrotTest : ::testing::Test {
    static inline XvfbServer* server = nullptr;
    static void SetUpTestSuite() { server = new XvfbServer(XvfbServer::Options{{"640x480x24"}, false}); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    TempDir folder;
    fs::path home = folder.path();
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    Display* user = nullptr;  // the user's mouse and keyboard
    bool done = false;
    std::string errorText;

    void SetUp() override {
        if (::access(ScreenCaptureService::kCaptureTool, X_OK) != 0)
            GTEST_SKIP() << "scrot is not installed (scripts/setup installs it)";
        if (!server->problem().empty()) GTEST_SKIP() << server->problem();
        user = XOpenDisplay(server->display().c_str());
        ASSERT_NE(user, nullptr);
    }
    void TearDown() override {
        if (user) XCloseDisplay(user);
    }

    std::optional<ScreenCaptureService> service;

    void start(ScreenCaptureMode mode) {
        SystemCommandContext context{std::make_shared<PosixProcessLauncher>(),
                                     loop,
                                     {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", server->display()}}};
        service.emplace(context, Locations::fromMap({{"HOME", home.string()}}));
        service->capture(mode, [this](std::exception_ptr error) {
                done = true;
                if (!error) return;
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    errorText = e.what();
                }
            });
    }
    bool finish() {
        return loop->runUntil([this] { return done; });
    }

    // Repeats the user's gesture until the capture has ended: the tool takes the pointer and keyboard
    // only some time after it starts, and what is done before that goes to the bare root window.
    bool repeatUntilDone(const std::function<void()>& gesture) {
        for (int i = 0; i < 400; ++i) {
            gesture();
            XFlush(user);
            if (loop->runUntil([this] { return done; }, std::chrono::milliseconds(50))) return true;
        }
        return false;
    }

    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        if (fs::exists(home / "Desktop"))
            for (const auto& entry : fs::directory_iterator(home / "Desktop")) found.push_back(entry.path());
        return found;
    }
};

}  // namespace

TEST_F(ScreenCaptureScrotTest, TheFullScreenIsSavedAsAPngOfTheScreensSize) {
    start(ScreenCaptureMode::fullScreen);
    ASSERT_TRUE(finish());
    EXPECT_EQ(errorText, "");
    const auto saved = files();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().filename().string().rfind("Screenshot ", 0), 0u);
    EXPECT_EQ(pngSize(saved.front()), "640 480");
}

TEST_F(ScreenCaptureScrotTest, ADraggedAreaIsSavedAtTheDraggedSize) {
    start(ScreenCaptureMode::area);
    ASSERT_TRUE(repeatUntilDone([this] {
        XTestFakeMotionEvent(user, -1, 100, 80, 0);
        XTestFakeButtonEvent(user, 1, True, 0);
        XTestFakeMotionEvent(user, -1, 200, 130, 0);
        XTestFakeMotionEvent(user, -1, 300, 230, 0);
        XTestFakeButtonEvent(user, 1, False, 0);
    }));
    EXPECT_EQ(errorText, "");
    const auto saved = files();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(pngSize(saved.front()), "200 150");
}

// The tool reads "%" and "$" in its file name as its own codes (date, size...) and drops a lone "\\".
TEST_F(ScreenCaptureScrotTest, AHomeWhoseNameHoldsTheToolsCodesIsUsedAsItStands) {
    home = folder / "100%d $w$$\\n";
    fs::create_directories(home);
    start(ScreenCaptureMode::fullScreen);
    ASSERT_TRUE(finish());
    EXPECT_EQ(errorText, "");
    const auto saved = files();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().parent_path(), home / "Desktop");
    EXPECT_EQ(saved.front().filename().string().rfind("Screenshot ", 0), 0u);
    EXPECT_EQ(pngSize(saved.front()), "640 480");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST_F(ScreenCaptureScrotTest, StoppingEndsACaptureThatWaitsForTheUser) {
    start(ScreenCaptureMode::area);
    // The tool runs, waiting for a drag that never comes.
    bool running = false;
    for (int i = 0; i < 400 && !running && !done; ++i) {
        running = hasChildNamed("scrot");
        if (!running) loop->runUntil([this] { return done; }, std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(running);
    service->stop();
    ASSERT_TRUE(finish());
    EXPECT_EQ(errorText, "Screenshot berhenti sebelum beres.");
    EXPECT_TRUE(files().empty());
}

TEST_F(ScreenCaptureScrotTest, EscapeCancelsAndLeavesNoFile) {
    start(ScreenCaptureMode::area);
    const KeyCode escape = XKeysymToKeycode(user, XK_Escape);
    ASSERT_TRUE(repeatUntilDone([&] {
        XTestFakeKeyEvent(user, escape, True, 0);
        XTestFakeKeyEvent(user, escape, False, 0);
    }));
    EXPECT_EQ(errorText, "Screenshot dibatalin atau belum bisa disimpan.");
    EXPECT_TRUE(files().empty());
}
