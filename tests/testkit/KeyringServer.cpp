#include "testkit/KeyringServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "testkit/ProgramOutput.h"

using namespace std::chrono_literals;

namespace velmo::testkit {

KeyringServer::KeyringServer(Kind kind) {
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
    options.arguments = {daemon, "--foreground", "--components=secrets"};
    if (kind == Kind::unlocked) options.arguments.insert(options.arguments.begin() + 2, "--unlock");
    options.environment = environment_;
    if (kind == Kind::unlocked) options.input = password[0];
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

std::string KeyringServer::startPrompter(const std::string& display) {
    const char* prompter = "/usr/libexec/gcr-prompter";
    if (::access(prompter, X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0)
        return "gcr-prompter or xdotool is not installed (scripts/setup installs them)";
    prompterEnvironment_ = environment_;
    prompterEnvironment_["DISPLAY"] = display;
    // It would quit ten seconds after a prompt, and the private bus cannot start it again.
    prompterEnvironment_["GCR_PERSIST"] = "1";
    // Started here rather than through bus activation: the private bus activates nothing.
    ChildProcess::Options options;
    options.arguments = {prompter};
    options.environment = prompterEnvironment_;
    options.log = dir_ / "gcr-prompter.log";
    options.stopSignal = SIGTERM;
    prompter_.emplace(std::move(options));
    if (!prompter_->startProblem().empty()) return "gcr-prompter could not be started";
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Ready once it owns its name; a short real-time wait for another process between tries.
    while (runProgram({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                       "org.freedesktop.DBus.NameHasOwner", "string:org.gnome.keyring.SystemPrompter"},
                      environment_)
               .output.find("boolean true") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return "gcr-prompter did not come up: " + prompter_->logText();
        pollfd none{};
        ::poll(&none, 0, 20);
    }
    return {};
}

std::string KeyringServer::waitForPrompt() {
    if (!prompter_) return "no prompter";
    const auto found = runProgram({"/usr/bin/timeout", "20", "/usr/bin/xdotool", "search", "--sync",
                                   "--onlyvisible", "--class", "gcr-prompter"},
                                  prompterEnvironment_);
    if (found.status != 0) return "no prompt appeared: " + prompter_->logText() + daemon_->logText();
    return {};
}

std::string KeyringServer::xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto done = runProgram(command, prompterEnvironment_);
    return done.status == 0 ? std::string() : "xdotool " + arguments.front() + " failed: " + done.output;
}

std::string KeyringServer::answerPrompt(const std::string& password) {
    if (auto problem = waitForPrompt(); !problem.empty()) return problem;
    // The new password and its confirmation; the prompt holds the keyboard. One xdotool each: its
    // "type" takes all further words as text.
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"type", "--delay", "5", password}, {"key", "Tab"},
          {"type", "--delay", "5", password}, {"key", "Return"}}) {
        if (auto problem = xdotool(step); !problem.empty())
            return "the prompt could not be answered: " + problem;
    }
    return {};
}

std::string KeyringServer::cancelPrompt() {
    if (auto problem = waitForPrompt(); !problem.empty()) return problem;
    if (auto problem = xdotool({"key", "Escape"}); !problem.empty())
        return "the prompt could not be cancelled: " + problem;
    // Gone once no visible window of the prompter is left; a short real-time wait between tries.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"},
                      prompterEnvironment_)
               .status == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return "the cancelled prompt stayed: " + prompter_->logText();
        pollfd none{};
        ::poll(&none, 0, 20);
    }
    return {};
}

}  // namespace velmo::testkit
