// Launch to window: how long a program takes from its spawn until the X server maps its named window,
// for Velmo on a fresh home, Velmo on a home with settings, Velmo on a home whose clipboard history is
// on and holds 10,000 entries (its key in a private keyring), and a bare Qt window, measured in turns
// on a private Xvfb. Prints the medians and Velmo's ratio to the bare window (the median of each
// round's own ratio).
//
//   LaunchToWindowBench [runs]        (default 15)
// clang-format off
#include "SampleClipboardHistory.h"
#include "core/AppSettings.h"
#include "platform/linux/LibsecretKeychain.h"
#include "platform/linux/PlistFileDefaults.h"
#include "support/ReferenceDate.h"
#include "support/SafeFile.h"
#include "testkit/ChildProcess.h"
#include "testkit/KeyringServer.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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
                                  const std::filesystem::path& home,
                                  const std::map<std::string, std::string>& extraEnvironment = {}) {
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
        for (const auto& [name, value] : extraEnvironment) options.environment[name] = value;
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

std::map<std::string, std::string> xdgPlaces(const std::filesystem::path& home) {
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()}};
}

// The history switched on and 10,000 entries sealed with a key kept in the keyring. Returns the
// sealed file and its bytes, put back before each launch (a launch keeps only the newest); nothing
// when the keyring refused the key.
std::optional<std::pair<std::filesystem::path, std::string>> prepareHistoryHome(const std::filesystem::path& home,
                                                                               const std::string& busAddress) {
    using namespace velmo;
    testkit::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", busAddress);
    const auto locations = platform::Locations::fromMap(xdgPlaces(home));
    SecureClipboardHistoryStore store(std::make_shared<platform::linux_impl::LibsecretKeychain>(), locations,
                                      [] { return support::ReferenceDate::from(std::chrono::system_clock::now()); });
    const double now = support::ReferenceDate::from(std::chrono::system_clock::now()).secondsSinceReferenceDate;
    store.save(bench::sampleClipboardHistory(10000, now));
    auto sealed = support::readFile(store.storageURL());
    if (!sealed || sealed->size() < 100000) return std::nullopt;
    platform::linux_impl::PlistFileDefaultsStore(locations).standard()->set(
        AppSettings::Keys::clipboardHistoryEnabled, true);
    return std::pair{store.storageURL(), *sealed};
}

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

    // The home with a full history, and the private keyring that holds its key.
    velmo::testkit::KeyringServer keyring;
    TempDir historyHome;
    std::optional<std::pair<std::filesystem::path, std::string>> history;
    const std::map<std::string, std::string> keyringBus = {{"DBUS_SESSION_BUS_ADDRESS", keyring.busAddress()}};
    if (keyring.problem().empty()) history = prepareHistoryHome(historyHome.path(), keyring.busAddress());
    if (!history) std::fprintf(stderr, "no history home: %s\n", keyring.problem().c_str());
    const auto launchWithHistory = [&] {
        velmo::support::writeFileAtomically(history->first, history->second, 0600);
        return launcher.measure(VELMO_BINARY, "Velmo", historyHome.path(), keyringBus);
    };
    if (history && !launchWithHistory()) return 1;

    // The history's home has a session bus, which Qt itself talks to at start (accessibility, the
    // desktop's settings): its row is set against a bare window with the same bus. Each round measures
    // every program back to back; the ratio shown is the median of the rounds' own ratios, which a
    // slow spell of the machine, lasting a round, leaves alone.
    struct Row {
        std::vector<double> times;
        std::vector<double> ratios;
    };
    Row bare, bareOnBus, fresh, settled, full;
    const auto record = [](Row& row, std::optional<double> ms, std::optional<double> reference) {
        if (!ms) return;
        row.times.push_back(*ms);
        if (reference) row.ratios.push_back(*ms / *reference);
    };
    for (int i = 0; i < runs; ++i) {
        TempDir bareHome, freshHome;
        const auto plain = launcher.measure(BARE_WINDOW_BINARY, "Bare Qt window", bareHome.path());
        record(bare, plain, std::nullopt);
        std::optional<double> onBus;
        if (history) {
            onBus = launcher.measure(BARE_WINDOW_BINARY, "Bare Qt window", bareHome.path(), keyringBus);
            record(bareOnBus, onBus, std::nullopt);
        }
        record(fresh, launcher.measure(VELMO_BINARY, "Velmo", freshHome.path()), plain);
        record(settled, launcher.measure(VELMO_BINARY, "Velmo", settledHome.path()), plain);
        if (history) record(full, launchWithHistory(), onBus);
    }
    XCloseDisplay(display);

    std::printf("launch to window, median of %d runs each (ms); ratio: median of the rounds' ratios\n", runs);
    std::printf("  bare Qt window           %8.1f  (%zu runs)\n", median(bare.times), bare.times.size());
    std::printf("  velmo, fresh home        %8.1f  (%zu runs)  ratio %.2f\n", median(fresh.times),
                fresh.times.size(), median(fresh.ratios));
    std::printf("  velmo, home with settings%8.1f  (%zu runs)  ratio %.2f\n", median(settled.times),
                settled.times.size(), median(settled.ratios));
    if (history) {
        std::printf("  bare Qt window, with bus  %8.1f  (%zu runs)\n", median(bareOnBus.times),
                    bareOnBus.times.size());
        std::printf("  velmo, 10,000 in history %8.1f  (%zu runs)  ratio %.2f (to the bare window with bus)\n",
                    median(full.times), full.times.size(), median(full.ratios));
    }
    const auto all = static_cast<std::size_t>(runs);
    return fresh.times.size() == all && settled.times.size() == all && (!history || full.times.size() == all)
               ? 0
               : 1;
}
