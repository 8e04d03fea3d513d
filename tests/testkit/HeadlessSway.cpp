#include "testkit/HeadlessSway.h"

#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>

using namespace std::chrono_literals;

namespace velmo::testkit {
namespace {

namespace fs = std::filesystem;

// The first wayland-N socket in the folder, if one has appeared.
std::optional<fs::path> waylandSocket(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && entry.is_socket(error)) return entry.path();
    }
    return std::nullopt;
}

// Gives the folder and everything in it to the user.
bool giveTo(const fs::path& folder, uid_t user, gid_t group) {
    if (::chown(folder.c_str(), user, group) != 0) return false;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error))
        if (::lchown(it->path().c_str(), user, group) != 0) return false;
    return !error;
}

// Whether the compositor at the socket lists a global of the interface, as a new client sees it.
bool announces(const std::string& display, const char* interface) {
    wl_display* connection = wl_display_connect(display.c_str());
    if (!connection) return false;
    struct Seen {
        const char* interface;
        bool found = false;
    } seen{interface};
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, std::uint32_t, const char* name, std::uint32_t) {
            auto* seen = static_cast<Seen*>(data);
            if (std::strcmp(name, seen->interface) == 0) seen->found = true;
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &listener, &seen);
    const bool answered = wl_display_roundtrip(connection) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return answered && seen.found;
}

}  // namespace

HeadlessCompositor::~HeadlessCompositor() = default;

std::map<std::string, std::string> HeadlessCompositor::clientEnvironment() const {
    return {{"WAYLAND_DISPLAY", display_}, {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()}};
}

std::string HeadlessCompositor::logText() const {
    return compositor_ ? compositor_->logText() : std::string();
}

void HeadlessCompositor::kill() {
    if (compositor_) compositor_->stop(SIGKILL);
}

void HeadlessCompositor::start(std::vector<std::string> arguments,
                               std::map<std::string, std::string> environment, bool dropRoot) {
    if (::access(arguments.front().c_str(), X_OK) != 0) {
        problem_ = arguments.front() + " is not installed (scripts/setup installs it)";
        return;
    }
    const fs::path runtime = dir_ / "runtime";
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    if (dropRoot && ::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::access("/usr/bin/setpriv", X_OK) != 0) {
            problem_ = "running as root without the user nobody or setpriv";
            return;
        }
        if (!giveTo(dir_.path(), nobody->pw_uid, nobody->pw_gid)) {
            problem_ = "the compositor's folder could not be given to nobody";
            return;
        }
        arguments.insert(arguments.begin(),
                         {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }
    ChildProcess::Options options;
    options.arguments = std::move(arguments);
    // Nothing of the session this test runs in: no other display, no other runtime folder.
    options.environment = {{"HOME", dir_.path().string()},
                           {"XDG_RUNTIME_DIR", runtime.string()},
                           {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                           {"WAYLAND_DISPLAY", ""},
                           {"DISPLAY", ""}};
    options.environment.merge(environment);
    options.log = dir_ / "compositor.log";
    options.stopSignal = SIGTERM;
    compositor_.emplace(std::move(options));
    if (!compositor_->startProblem().empty()) {
        problem_ = compositor_->startProblem();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::optional<fs::path> socket;
    while (!(socket = waylandSocket(runtime))) {
        if (std::chrono::steady_clock::now() > deadline) {
            problem_ = "the compositor did not come up: " + compositor_->logText();
            return;
        }
        pollfd none{};
        ::poll(&none, 0, 10);  // a short real-time wait for another process
    }
    display_ = socket->string();
}

HeadlessSway::HeadlessSway() {
    writeFile(dir() / "sway.config", "xwayland disable\n");
    start({"/usr/bin/sway", "--config", (dir() / "sway.config").string()},
          {{"WLR_BACKENDS", "headless"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}, {"WLR_RENDERER", "pixman"}},
          /*dropRoot=*/true);
    if (!problem().empty()) return;
    // sway opens its socket before it has a seat; a clipboard client that came between would find
    // none. Ready once a client sees the seat, within a limit only a hang reaches.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!announces(display(), "wl_seat")) {
        if (std::chrono::steady_clock::now() > deadline) {
            fail("sway offered no seat: " + logText());
            return;
        }
        pollfd none{};
        ::poll(&none, 0, 10);  // a short real-time wait for another process
    }
}

std::optional<std::string> HeadlessSway::ipcSocket() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir() / "runtime", error)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("sway-ipc.", 0) == 0 && entry.is_socket(error)) return entry.path().string();
    }
    return std::nullopt;
}

HeadlessWeston::HeadlessWeston(bool xwayland) {
    std::vector<std::string> arguments{"/usr/bin/weston", "--backend=headless-backend.so",
                                       "--shell=fullscreen-shell.so", "--no-config", "--socket=wayland-0"};
    if (xwayland) {
        if (::access("/usr/bin/Xwayland", X_OK) != 0) {
            fail("Xwayland is not installed (scripts/setup installs it)");
            return;
        }
        // The folder of X sockets, as an X server run by root makes it.
        if (::mkdir("/tmp/.X11-unix", 01777) == 0) ::chmod("/tmp/.X11-unix", 01777);
        arguments.push_back("--xwayland");
    }
    start(std::move(arguments), {}, /*dropRoot=*/false);
    if (!xwayland || !problem().empty()) return;
    // weston names the display it listens on before any X client comes.
    static constexpr std::string_view kListening = "xserver listening on display ";
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    for (;;) {
        const auto log = logText();
        if (const auto at = log.find(kListening); at != std::string::npos) {
            const auto begin = at + kListening.size();
            xDisplay_ = log.substr(begin, log.find_first_of("\r\n", begin) - begin);
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            fail("weston started no XWayland: " + log);
            return;
        }
        pollfd none{};
        ::poll(&none, 0, 10);  // a short real-time wait for another process
    }
}

}  // namespace velmo::testkit
