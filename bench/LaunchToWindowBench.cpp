// Launch to window: how long a program takes from its spawn until the X server maps its named window,
// for Velmo on a fresh home, Velmo on a home with settings, Velmo on a home whose clipboard history is
// on and holds 10,000 entries (its key in a private keyring), and a bare Qt window, measured in turns
// on a private Xvfb. Prints the medians, Velmo's ratio to the bare window (the median of each round's
// own ratio) beside its goal and the machine's load; then the start-up timeline of each home (the
// steps Velmo marks, VELMO_STARTUP_TRACE) and the libraries loaded when the window maps. Exits 1 when
// a launch failed, 2 when a goal was missed.
//
//   LaunchToWindowBench [runs] [--libraries]   (default 15 runs; --libraries lists the libraries that
//                                               Velmo has loaded at the map and the bare window has not)
//   --against PATH   another build of velmo, launched in the same rounds on a fresh home and the home
//                    with settings: an A/B of a change, with the median of the rounds' ratios between
//                    this build and that one
// clang-format off
#include "InterleavedRuns.h"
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
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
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

// Nanoseconds on the monotonic clock, as the program's marks give them.
long long monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class Launcher {
public:
    explicit Launcher(Display* display, std::string displayName)
        : display_(display), displayName_(std::move(displayName)) {
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }

    // Milliseconds from the spawn to the map of the window called `title`; nothing when it did not
    // come within 10 s. With `libraries`, the shared objects the program has mapped at that moment.
    std::optional<double> measure(const std::string& program, const std::string& title,
                                  const std::filesystem::path& home,
                                  const std::map<std::string, std::string>& extraEnvironment = {},
                                  std::set<std::string>* libraries = nullptr) {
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
        lastSpawn_ = monotonicNow();
        ChildProcess child(std::move(options));
        if (!child.startProblem().empty()) return std::nullopt;
        std::optional<double> elapsed;
        const auto deadline = start + 10s;
        while (!elapsed && Clock::now() < deadline) {
            while (!elapsed && XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && windowName(display_, event.xmap.window) == title) {
                    elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    if (libraries) *libraries = mappedLibraries(child.pid());
                }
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

    // When the last measured launch was spawned, on the monotonic clock in nanoseconds.
    long long lastSpawn() const { return lastSpawn_; }

    // The shared objects the process has mapped, by path.
    static std::set<std::string> mappedLibraries(pid_t pid) {
        std::set<std::string> libraries;
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        for (std::string line; std::getline(maps, line);) {
            const auto path = line.find('/');
            if (path != std::string::npos && line.find(".so", path) != std::string::npos)
                libraries.insert(line.substr(path));
        }
        return libraries;
    }

private:
    Display* display_;
    std::string displayName_;
    long long lastSpawn_ = 0;
};

// One traced launch: the steps in the order first seen, each with its milliseconds since the spawn.
struct Timeline {
    std::vector<std::pair<std::string, double>> steps;
    std::optional<double> mapped;
    std::set<std::string> libraries;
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
    int runs = 15;
    bool listLibraries = false;
    std::string against;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--libraries") == 0)
            listLibraries = true;
        else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc)
            against = argv[++i];
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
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
    Row bare, bareOnBus, fresh, settled, full, otherFresh, otherSettled, freshToOther, settledToOther;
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
        const auto thisFresh = launcher.measure(VELMO_BINARY, "Velmo", freshHome.path());
        record(fresh, thisFresh, plain);
        const auto thisSettled = launcher.measure(VELMO_BINARY, "Velmo", settledHome.path());
        record(settled, thisSettled, plain);
        if (history) record(full, launchWithHistory(), onBus);
        if (!against.empty()) {
            TempDir otherHome;
            const auto thatFresh = launcher.measure(against, "Velmo", otherHome.path());
            record(otherFresh, thatFresh, plain);
            const auto thatSettled = launcher.measure(against, "Velmo", settledHome.path());
            record(otherSettled, thatSettled, plain);
            record(freshToOther, thisFresh, thatFresh);
            record(settledToOther, thisSettled, thatSettled);
        }
    }
    // The timeline: a few traced launches of each home, each step's median time since the spawn.
    constexpr int kTracedRuns = 5;
    const auto traced = [&](const std::filesystem::path& home, std::map<std::string, std::string> environment,
                            const std::function<void()>& prepare) {
        std::map<std::string, std::vector<double>> times;
        std::vector<std::string> order;
        std::vector<double> mapped;
        std::set<std::string> libraries;
        const auto trace = home / "startup-trace";
        environment["VELMO_STARTUP_TRACE"] = trace.string();
        for (int i = 0; i < kTracedRuns; ++i) {
            std::filesystem::remove(trace);
            if (prepare) prepare();
            const auto ms = launcher.measure(VELMO_BINARY, "Velmo", home, environment, &libraries);
            if (!ms) continue;
            mapped.push_back(*ms);
            std::ifstream marks(trace);
            long long at = 0;
            for (std::string step; marks >> at && std::getline(marks >> std::ws, step);) {
                if (!times.contains(step)) order.push_back(step);
                times[step].push_back(static_cast<double>(at - launcher.lastSpawn()) / 1e6);
            }
        }
        Timeline timeline;
        for (const auto& step : order) timeline.steps.emplace_back(step, median(times[step]));
        if (!mapped.empty()) timeline.mapped = median(mapped);
        timeline.libraries = std::move(libraries);
        return timeline;
    };
    TempDir tracedFreshHome;
    std::vector<std::pair<std::string, Timeline>> timelines;
    timelines.emplace_back("fresh", traced(tracedFreshHome.path(), {}, [&] {
                               std::filesystem::remove_all(tracedFreshHome.path());
                               std::filesystem::create_directories(tracedFreshHome.path());
                           }));
    timelines.emplace_back("settings", traced(settledHome.path(), {}, nullptr));
    if (history)
        timelines.emplace_back("history", traced(historyHome.path(), keyringBus, [&] {
                                   velmo::support::writeFileAtomically(history->first, history->second, 0600);
                               }));
    std::set<std::string> bareLibraries;
    {
        TempDir bareHome;
        launcher.measure(BARE_WINDOW_BINARY, "Bare Qt window", bareHome.path(), {}, &bareLibraries);
    }
    XCloseDisplay(display);

    std::printf("launch to window, %d rounds (ms); ratio: median of the rounds' ratios; load average %s\n",
                runs, velmo::bench::loadAverage().c_str());
    constexpr double kGoal = 2.0;
    bool met = true;
    const auto row = [&](const char* label, const Row& velmo, const char* against) {
        const double ratio = median(velmo.ratios);
        const bool rowMet = !velmo.ratios.empty() && ratio <= kGoal;
        met = met && rowMet;
        std::printf("  %-26s %8.1f  (%zu runs)  ratio %.2f, goal at most %.2f %s  %s\n", label,
                    median(velmo.times), velmo.times.size(), ratio, kGoal, against,
                    rowMet ? "met" : "MISSED");
    };
    std::printf("  %-26s %8.1f  (%zu runs)\n", "bare Qt window", median(bare.times), bare.times.size());
    row("velmo, fresh home", fresh, "");
    row("velmo, home with settings", settled, "");
    if (history) {
        std::printf("  %-26s %8.1f  (%zu runs)\n", "bare Qt window, with bus", median(bareOnBus.times),
                    bareOnBus.times.size());
        row("velmo, 10,000 in history", full, "(to the bare window with bus)");
    }
    const auto againstRow = [&](const char* label, const Row& that, const Row& thisToThat) {
        std::printf("  %-26s %8.1f  (%zu runs)  ratio %.2f; this build to that one %.3f\n", label,
                    median(that.times), that.times.size(), median(that.ratios), median(thisToThat.ratios));
    };
    if (!against.empty()) {
        againstRow("against, fresh home", otherFresh, freshToOther);
        againstRow("against, with settings", otherSettled, settledToOther);
    }

    std::printf("\nstart-up timeline, median of %d traced launches each (ms since the spawn)\n", kTracedRuns);
    std::printf("  %-34s", "step");
    for (const auto& [home, timeline] : timelines) std::printf(" %9s", home.c_str());
    std::printf("\n");
    std::vector<std::string> steps;
    for (const auto& [home, timeline] : timelines)
        for (const auto& [step, ms] : timeline.steps)
            if (std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
    const auto print = [&](const std::string& label, const auto& figure) {
        std::printf("  %-34s", label.c_str());
        for (const auto& [home, timeline] : timelines) {
            const std::optional<double> value = figure(timeline);
            if (value)
                std::printf(" %9.1f", *value);
            else
                std::printf(" %9s", "-");
        }
        std::printf("\n");
    };
    for (const auto& step : steps)
        print(step, [&](const Timeline& timeline) -> std::optional<double> {
            for (const auto& [name, ms] : timeline.steps)
                if (name == step) return ms;
            return std::nullopt;
        });
    print("window mapped (X server)", [](const Timeline& timeline) { return timeline.mapped; });
    print("libraries at the map", [](const Timeline& timeline) -> std::optional<double> {
        return static_cast<double>(timeline.libraries.size());
    });
    std::printf("  %-34s %9zu\n", "libraries at the map, bare window", bareLibraries.size());
    if (listLibraries)
        for (const auto& [home, timeline] : timelines) {
            std::printf("\nloaded by velmo (%s home) at the map and not by the bare window:\n", home.c_str());
            for (const auto& library : timeline.libraries)
                if (!bareLibraries.contains(library)) std::printf("  %s\n", library.c_str());
        }

    const auto all = static_cast<std::size_t>(runs);
    const bool complete =
        fresh.times.size() == all && settled.times.size() == all && (!history || full.times.size() == all);
    return !complete ? 1 : met ? 0 : 2;
}
