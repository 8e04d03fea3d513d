/*
 * Runs a pulseaudio daemon whose script loads two null sinks and a null source, so tests have
 * devices without sound hardware. The constructor writes the script, starts the daemon and returns
 * once pactl gets an answer through the socket. When a step fails, problem_ holds the reason and
 * the constructor returns early.
 */
#include "testkit/PulseServer.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "testkit/ProgramOutput.h"

using namespace std::chrono_literals;

namespace velmo::testkit {

PulseServer::PulseServer() {
    const char* daemon = "/usr/bin/pulseaudio";
    if (::access(daemon, X_OK) != 0 || ::access("/usr/bin/pactl", X_OK) != 0) {
        problem_ = "pulseaudio or pactl is not installed (scripts/setup installs them)";
        return;
    }
    const auto socket = dir_ / "socket";
    const auto runtime = dir_ / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // The socket lies in the test's own folder (mode 0700), so no other user reaches it without a cookie.
    writeFile(dir_ / "server.pa",
              "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.string() +
                  "\n"
                  "load-module module-null-sink sink_name=first sink_properties=device.description=First\n"
                  "load-module module-null-sink sink_name=second sink_properties=device.description=Second\n"
                  "load-module module-null-source source_name=mic description=Mic\n"
                  "set-default-sink first\n"
                  "set-default-source mic\n");
    ChildProcess::Options options;
    // -n skips the default script, so only the modules in server.pa are loaded. The daemon stays
    // in the foreground as the direct child, and the idle time of -1 keeps it from quitting while
    // no client is connected.
    options.arguments = {daemon,
                         "-n",
                         "-F",
                         (dir_ / "server.pa").string(),
                         "--daemonize=no",
                         "--exit-idle-time=-1",
                         "--use-pid-file=no",
                         "--log-target=stderr"};
    // The home, runtime and configuration folders all lie below the test's folder, which keeps the
    // user's own PulseAudio settings out. The bus address leads to no session bus.
    options.environment = {{"HOME", dir_.path().string()},
                           {"XDG_RUNTIME_DIR", runtime.string()},
                           {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    options.log = dir_ / "pulseaudio.log";
    options.stopSignal = SIGTERM;
    daemon_.emplace(std::move(options));
    if (!daemon_->startProblem().empty()) {
        problem_ = daemon_->startProblem();
        return;
    }
    // Set before the first try, as pactl finds the daemon through it. It stays set when the daemon
    // does not come up, so problem_ is what tells success.
    server_ = "unix:" + socket.string();
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Up once it answers; a short real-time wait for another process between tries.
    while (runProgram({"/usr/bin/pactl", "info"}, {{"PULSE_SERVER", server_}}).status != 0) {
        // Checked only after a failed try, so a slow pactl call can carry the wait past 15
        // seconds.
        if (std::chrono::steady_clock::now() > deadline) {
            problem_ = "pulseaudio did not come up: " + daemon_->logText();
            return;
        }
        pollfd none{};
        ::poll(&none, 0, 20);
    }
}

}  // namespace velmo::testkit
