/*
 * Runs one Python script in several roles, each as a child process on a D-Bus session bus: as the
 * watcher, as a status item, or as a short-lived client that makes one request. In each role the
 * code waits, with a limit, for one line on the child's standard output. The watcher and the items
 * also get a record file in the object's folder; record() and items() read the watcher's file
 * afresh on each call.
 */
#include "testkit/StatusNotifierWatcher.h"

#include <unistd.h>

#include <atomic>
#include <sstream>

using namespace std::chrono_literals;

namespace velmo::testkit {

namespace {
std::filesystem::path script() { return std::filesystem::path(VELMO_TESTKIT_DIR) / "status_notifier.py"; }
}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher(Start start) {
    if (!bus_.problem().empty()) {
        problem_ = bus_.problem();
        return;
    }
    if (start == Start::now) startWatcher();
}

void StatusNotifierWatcher::startWatcher() {
    // Ends a running watcher first, so that it cannot write to the record while that is being
    // replaced.
    watcher_.reset();
    // Does nothing when there is no record yet, as on the first start.
    std::filesystem::remove(dir_ / "record");
    ChildProcess::Options options;
    options.arguments = {"/usr/bin/python3", script().string(), "watcher", (dir_ / "record").string()};
    options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
    options.log = dir_ / "watcher.log";
    options.lineDescriptor = STDOUT_FILENO;
    options.stopSignal = SIGTERM;
    watcher_.emplace(std::move(options));
    if (!watcher_->startProblem().empty()) {
        problem_ = watcher_->startProblem();
        return;
    }
    // Blocks until the watcher has announced itself, so that a test can register items right
    // after; another line, or none in time, counts as a failure.
    if (watcher_->readLineWithin(15s) != "ready")
        problem_ =
            "the status notifier watcher did not come up (scripts/setup installs python3-dbus and "
            "python3-gi): " +
            watcher_->logText();
}

std::string StatusNotifierWatcher::record() const { return readText(dir_ / "record"); }

// Replays the record from its beginning and passes over other lines: A registered, B registered, A
// unregistered leaves B.
std::vector<std::string> StatusNotifierWatcher::items() const {
    std::vector<std::string> items;
    std::istringstream lines(record());
    for (std::string line; std::getline(lines, line);) {
        // The prefix has 11 characters: "registered :1.7/Item" gives ":1.7/Item". An
        // "unregistered" line does not match, as the test looks at the line's beginning.
        if (line.starts_with("registered ")) items.push_back(line.substr(11));
        // Takes out every equal entry, so an item registered twice goes with one such line.
        if (line.starts_with("unregistered ")) std::erase(items, line.substr(13));
    }
    return items;
}

std::string StatusNotifierWatcher::panel(const std::string& item, const std::vector<std::string>& command,
                                         std::string* why) const {
    // For the command {"click", "3"} the script's arguments become panel, the item, click, 3.
    std::vector<std::string> arguments = {"panel", item};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return client(bus_.address(), arguments, why);
}

std::string StatusNotifierWatcher::client(const std::string& busAddress,
                                          const std::vector<std::string>& arguments, std::string* why) {
    static std::atomic<int> count{0};
    // Declared before the child, so the child ends before its log folder is removed. The log goes
    // with this call, which is why its text is copied into `why`.
    const TempDir logs;
    ChildProcess::Options options;
    options.arguments = {"/usr/bin/python3", script().string()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress}};
    options.log = logs / ("client-" + std::to_string(++count) + ".log");
    options.lineDescriptor = STDOUT_FILENO;
    ChildProcess client(std::move(options));
    if (!client.startProblem().empty()) {
        if (why) *why = client.startProblem();
        return {};
    }
    std::string line = client.readLineWithin(30s);
    // An empty line stands for a failed call; on success `why` is left untouched.
    if (line.empty() && why) *why = client.logText();
    return line;
}

StatusNotifierWatcher::SilentItem StatusNotifierWatcher::startSilentItem(const std::string& identifier,
                                                                         const std::string& tooltip) const {
    return startItem("silent-item", identifier, tooltip);
}

StatusNotifierWatcher::SilentItem StatusNotifierWatcher::startHostileItem(const std::string& identifier,
                                                                          const std::string& tooltip) const {
    return startItem("hostile-item", identifier, tooltip);
}

StatusNotifierWatcher::SilentItem StatusNotifierWatcher::startItem(const std::string& mode,
                                                                   const std::string& identifier,
                                                                   const std::string& tooltip) const {
    // Shared by both modes and all objects, so file names do not collide: a silent item followed
    // by a hostile one gives "silent-item-1" and "hostile-item-2".
    static std::atomic<int> count{0};
    const std::string tag = std::to_string(++count);
    SilentItem item;
    item.record = dir_ / (mode + "-" + tag + ".record");
    ChildProcess::Options options;
    options.arguments = {"/usr/bin/python3",   script().string(), mode,
                         item.record.string(), identifier,        tooltip};
    options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
    options.log = dir_ / (mode + "-" + tag + ".log");
    options.lineDescriptor = STDOUT_FILENO;
    options.stopSignal = SIGTERM;
    item.process.emplace(std::move(options));
    if (!item.process->startProblem().empty()) {
        item.problem = item.process->startProblem();
        return item;
    }
    const std::string line = item.process->readLineWithin(15s);
    if (!line.starts_with("ready ")) {
        item.problem = "the " + mode + " did not come up: " + item.process->logText();
        return item;
    }
    // The line carries the process number: "ready 4242" gives 4242. std::stoi throws when no
    // number follows.
    item.processIdentifier = std::stoi(line.substr(6));
    return item;
}

}  // namespace velmo::testkit
