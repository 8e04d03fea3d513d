// Launch to window: how long a program takes from its spawn until the X server maps its named window,
// for Velmo on a fresh home, Velmo on a home with settings, and a bare Qt window, measured in turns on
// a private Xvfb. Prints the medians and Velmo's ratio to the bare window.
//
//   LaunchToWindowBench [runs]        (default 15)
// clang-format off
#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

// Xlib last: its macros clash with the rest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

using namespace std::chrono_literals;
using velmo::testkit::ChildProcess;
using velmo::testkit::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

std::string windowName(Display* display, Window window) {
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(display, property, False);
        if (XGetWindowProperty(display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            std::string name(reinterpret_cast<char*>(data), count);
            XFree(data);
            if (!name.empty()) return name;
        }
    }
    return {};
}

class Launcher {
public:
    explicit Launcher(Display* display, std::string displayName)
        : display_(display), displayName_(std::move(displayName)) {
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }

    // Milliseconds from the spawn to the map of the window called `title`; nothing when it did not
    // come within 10 s.
    std::optional<double> measure(const std::string& program, const std::string& title,
                                  const std::filesystem::path& home) {
        const auto runtimeDir = home / "run";
        std::filesystem::create_directories(runtimeDir);
        std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);
        ChildProcess::Options options;
        options.arguments = {program};
        options.environment = {
            {"DISPLAY", displayName_},
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()},
            {"XDG_RUNTIME_DIR", runtimeDir.string()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
        };
        options.log = home / "launch.log";
        options.stopSignal = SIGTERM;
        const auto start = Clock::now();
        ChildProcess child(std::move(options));
        if (!child.startProblem().empty()) return std::nullopt;
        std::optional<double> elapsed;
        const auto deadline = start + 10s;
        while (!elapsed && Clock::now() < deadline) {
            while (!elapsed && XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && windowName(display_, event.xmap.window) == title)
                    elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
            if (elapsed) break;
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&connection, 1, 5);
        }
        child.stop(SIGTERM);
        if (!elapsed)
            std::fprintf(stderr, "%s did not map \"%s\": %s\n", program.c_str(), title.c_str(),
                         child.logText().c_str());
        return elapsed;
    }

private:
    Display* display_;
    std::string displayName_;
};

// A window can be gone by the time its name is asked for (a short-lived one of the program's own):
// Xlib's default handler would end the bench for it.
int ignoreError(Display*, XErrorEvent*) { return 0; }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    velmo::testkit::XvfbServer server({.screens = {"1280x800x24"}});
    if (!server.problem().empty()) {
        std::fprintf(stderr, "no X server: %s\n", server.problem().c_str());
        return 1;
    }
    Display* display = XOpenDisplay(server.display().c_str());
    if (!display) {
        std::fprintf(stderr, "cannot open %s\n", server.display().c_str());
        return 1;
    }
    XSetErrorHandler(ignoreError);
    Launcher launcher(display, server.display());

    // The home with settings: one launch has written them.
    TempDir settledHome;
    if (!launcher.measure(VELMO_BINARY, "Velmo", settledHome.path())) return 1;

    std::vector<double> bare, fresh, settled;
    for (int i = 0; i < runs; ++i) {
        TempDir bareHome, freshHome;
        if (auto ms = launcher.measure(BARE_WINDOW_BINARY, "Bare Qt window", bareHome.path()))
            bare.push_back(*ms);
        if (auto ms = launcher.measure(VELMO_BINARY, "Velmo", freshHome.path())) fresh.push_back(*ms);
        if (auto ms = launcher.measure(VELMO_BINARY, "Velmo", settledHome.path())) settled.push_back(*ms);
    }
    XCloseDisplay(display);

    const double bareMedian = median(bare);
    std::printf("launch to window, median of %d runs each (ms)\n", runs);
    std::printf("  bare Qt window           %8.1f  (%zu runs)\n", bareMedian, bare.size());
    std::printf("  velmo, fresh home        %8.1f  (%zu runs)  ratio %.2f\n", median(fresh), fresh.size(),
                median(fresh) / bareMedian);
    std::printf("  velmo, home with settings%8.1f  (%zu runs)  ratio %.2f\n", median(settled), settled.size(),
                median(settled) / bareMedian);
    return fresh.size() == static_cast<std::size_t>(runs) && settled.size() == static_cast<std::size_t>(runs)
               ? 0
               : 1;
}
