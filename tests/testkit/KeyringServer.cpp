#include "testkit/KeyringServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "testkit/ProgramOutput.h"

using namespace std::chrono_literals;

namespace velmo::testkit {

KeyringServer::KeyringServer() {
    const char* daemon = "/usr/bin/gnome-keyring-daemon";
    if (::access(daemon, X_OK) != 0 || ::access("/usr/bin/secret-tool", X_OK) != 0) {
        problem_ = "gnome-keyring or secret-tool is not installed (scripts/setup installs them)";
        return;
    }
    if (!bus_.problem().empty()) {
        problem_ = bus_.problem();
        return;
    }
    const auto runtime = dir_ / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    environment_ = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                    {"HOME", dir_.path().string()},
                    {"XDG_DATA_HOME", (dir_ / "data").string()},
                    {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                    {"XDG_RUNTIME_DIR", runtime.string()}};

    // --unlock reads the login keyring's password from standard input up to its end, and creates the
    // keyring with it when there is none.
    int password[2];
    if (::pipe2(password, O_CLOEXEC) != 0) {
        problem_ = "no pipe for the keyring password";
        return;
    }
    const char secret[] = "velmo-test-keyring";
    const bool written = ::write(password[1], secret, sizeof secret - 1) == static_cast<ssize_t>(sizeof secret - 1);
    ::close(password[1]);
    ChildProcess::Options options;
    options.arguments = {daemon, "--foreground", "--unlock", "--components=secrets"};
    options.environment = environment_;
    options.input = password[0];
    options.log = dir_ / "gnome-keyring.log";
    options.stopSignal = SIGTERM;
    daemon_.emplace(std::move(options));
    ::close(password[0]);
    if (!written || !daemon_->startProblem().empty()) {
        problem_ = "gnome-keyring-daemon could not be started: " + daemon_->startProblem();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Up once its Secret Service answers; a short real-time wait for another process between tries.
    while (runProgram({"/usr/bin/secret-tool", "search", "--all", "service", "velmo-probe"}, environment_).status != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            problem_ = "gnome-keyring-daemon did not come up: " + daemon_->logText();
            return;
        }
        pollfd none{};
        ::poll(&none, 0, 20);
    }
}

}  // namespace velmo::testkit
