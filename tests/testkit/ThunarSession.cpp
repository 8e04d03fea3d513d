/*
 * Brings up a file manager session in steps that build on each other: the private bus, a check for
 * the programs, the settings daemon, then Thunar with one argument per folder. The constructor
 * stops at the first failure it finds and leaves the reason in problem_, so the members of later
 * steps may be unset. windows() and setting() run a query program on each call and parse its
 * output, so they show the state of that moment.
 */
#include "testkit/ThunarSession.h"

#include <poll.h>

#include <sstream>

#include "testkit/ProgramOutput.h"

using namespace std::chrono_literals;

namespace velmo::testkit {

namespace {

const char* kThunar = "/usr/bin/thunar";
const char* kSettingsDaemon = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
const char* kSettingsQuery = "/usr/bin/xfconf-query";
const char* kWindowList = "/usr/bin/wmctrl";

// Waits in real time for another process, at most the limit.
bool waitFor(const auto& condition, std::chrono::milliseconds limit) {
    // The condition is tested at least once, even with a limit of zero. Between tests, poll
    // without descriptors serves as a 50 ms sleep. The time the condition itself takes can carry
    // the wait past the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::poll(nullptr, 0, 50);
    }
    return true;
}

}  // namespace

ThunarSession::ThunarSession(const std::string& display, const std::vector<std::filesystem::path>& folders)
    : display_(display) {
    if (!bus_.problem().empty()) {
        problem_ = bus_.problem();
        return;
    }
    for (const char* program : {kThunar, kSettingsDaemon, kSettingsQuery, kWindowList})
        if (!std::filesystem::exists(program)) {
            problem_ =
                std::string(program) + " is not installed (scripts/setup installs thunar, xfconf and wmctrl)";
            return;
        }
    environment_ = {{"DISPLAY", display},
                    {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                    {"HOME", dir_.path().string()},
                    {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                    {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                    {"XDG_DATA_HOME", (dir_ / "data").string()},
                    {"XDG_RUNTIME_DIR", dir_.path().string()},
                    {"GSETTINGS_BACKEND", "memory"},
                    {"NO_AT_BRIDGE", "1"},
                    {"SESSION_MANAGER", ""}};
    // The bus starts no services: the settings daemon is started here, before Thunar asks for it.
    ChildProcess::Options settings;
    settings.arguments = {kSettingsDaemon};
    settings.environment = environment_;
    settings.log = dir_ / "xfconfd.log";
    settings.stopSignal = SIGTERM;
    settings_.emplace(std::move(settings));
    // Listing the channels succeeds once the daemon answers on the bus, so a zero status shows
    // that Thunar can reach its settings.
    if (!waitFor([&] { return runProgram({kSettingsQuery, "-l"}, environment_).status == 0; }, 20s)) {
        problem_ = "xfconfd did not come up: " + settings_->logText();
        return;
    }
    ChildProcess::Options thunar;
    thunar.arguments = {kThunar};
    for (const auto& folder : folders) thunar.arguments.push_back(folder.string());
    thunar.environment = environment_;
    thunar.log = dir_ / "thunar.log";
    thunar.stopSignal = SIGTERM;
    thunar_.emplace(std::move(thunar));
    if (!thunar_->startProblem().empty()) {
        problem_ = thunar_->startProblem();
        return;
    }
    // The count must match exactly, so each folder needs a window of its own. A Thunar that ends
    // early shows up here too, once the limit has passed.
    if (!waitFor([&] { return windows().size() == folders.size(); }, 30s))
        problem_ = "Thunar's windows did not come up: " + thunar_->logText();
}

std::vector<unsigned long> ThunarSession::windows() const {
    std::vector<unsigned long> windows;
    std::istringstream lines(runProgram({kWindowList, "-l", "-x"}, {{"DISPLAY", display_}}).output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, desktop, windowClass;
        // The third field of a wmctrl line is the window class; matching it rather than the title
        // keeps out other programs' windows, whatever their titles say. Lines with fewer fields
        // are skipped.
        if (fields >> id >> desktop >> windowClass && windowClass == "thunar.Thunar")
            windows.push_back(std::stoul(id, nullptr, 16));
    }
    return windows;
}

std::optional<std::string> ThunarSession::setting(const std::string& property) const {
    const auto read = runProgram({kSettingsQuery, "-c", "thunar", "-p", property}, environment_);
    // A failed query and a property that is not set both end here, as both give a nonzero status.
    if (read.status != 0) return std::nullopt;
    // The query ends its output with a line end, which is not part of the value: "true\n" becomes
    // "true".
    std::string value = read.output;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

}  // namespace velmo::testkit
