/*
 * Reads and trims the folder lists of the desktop's file indexer, and asks it for its status and
 * for query results. Each public call works out the engine anew, so it may run gsettings before
 * its own work, and then branches on Tracker or Baloo. Settings and Baloo commands go through
 * output, which runs a tool with a time limit; the miner is called over D-Bus, and only after
 * trackerRuns has found its name owned. Failures come back as an empty optional or false, without
 * a cause, while an empty list is a real answer.
 */
#include "platform/linux/LinuxDesktopSearch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>
#include <cerrno>
#include <chrono>
#include <sstream>

#include "platform/linux/DBusNameOwner.h"
#include "platform/linux/GVariantText.h"
#include "support/PathChecks.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"

namespace velmo::platform::linux_impl {

namespace {

// Both the lists that folderRules reads and the only names that removeFolderRules accepts for
// Tracker.
constexpr const char* kTrackerKeys[] = {"index-recursive-directories", "index-single-directories"};
constexpr int kReadSeconds = 20;
constexpr int kWriteSeconds = 30;
// In milliseconds, unlike the two limits above, which are multiplied by 1000 where a D-Bus call
// needs them.
constexpr int kOwnerQueryMs = 5000;
constexpr const char* kMinerPath = "/org/freedesktop/Tracker3/Miner/Files";
constexpr const char* kMinerInterface = "org.freedesktop.Tracker3.Miner";
constexpr const char* kEndpointPath = "/org/freedesktop/Tracker3/Endpoint";
constexpr const char* kEndpointInterface = "org.freedesktop.Tracker3.Endpoint";
// A query's answer is small (the optimizer asks for one row); anything longer is cut off here.
constexpr std::size_t kLargestAnswer = 1024 * 1024;

// The session bus the tools would use. A named connection is kept for the process.
QDBusConnection sessionBus(const std::map<std::string, std::string>& environment) {
    const auto address = environment.find("DBUS_SESSION_BUS_ADDRESS");
    if (address == environment.end() || address->second.empty()) return QDBusConnection::sessionBus();
    // Qt looks connections up by name, so the address is part of it: the same address gets the
    // existing connection back, and another address gets one of its own.
    return QDBusConnection::connectToBus(QString::fromStdString(address->second),
                                         QString::fromStdString("velmo-desktop-search " + address->second));
}

// A call to the miner that may not start it: only a process that owns its name gets it.
QDBusMessage minerCall(const char* path, const char* interface, const char* method) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(LinuxDesktopSearch::kTrackerMiner), QString::fromLatin1(path),
        QString::fromLatin1(interface), QString::fromLatin1(method));
    // The bus would otherwise start the service for the call, which could happen if the miner quit
    // after trackerRuns had looked.
    call.setAutoStartService(false);
    return call;
}

// Everything written to the descriptor until its last writer closes it, within the deadline;
// nothing when it did not end in time or could not be read.
std::optional<std::string> readToEnd(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string text;
    char buffer[8192];
    while (true) {
        // Worked out anew on each round, so many small writes or interrupted waits cannot stretch
        // the total past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        // poll also returns when the last writer has closed without sending more; read then gives
        // 0, which ends the loop with the text so far.
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return text;
        // Past the limit the bytes are still read but dropped, so the writer does not block on a
        // full pipe and its end is still seen. With 1,048,000 bytes held and 8,192 read, 576 are
        // appended, which makes 1,048,576.
        if (text.size() < kLargestAnswer)
            text.append(buffer, std::min(static_cast<std::size_t>(count), kLargestAnswer - text.size()));
    }
}

std::string trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(start, end - start + 1));
}

// A KConfig list value: entries separated by "," ("\," keeps one), with KConfig's escapes.
std::vector<std::string> kconfigList(std::string_view value) {
    // The text /a,/b\,c, gives two items, "/a" and "/b,c": the comma at the end resets any, so no
    // empty item follows. Two commas in a row do give an empty item between them.
    std::vector<std::string> items;
    std::string current;
    bool any = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        any = true;
        if (c == ',') {
            items.push_back(std::move(current));
            current.clear();
            any = false;
        } else if (c == '\\' && i + 1 < value.size()) {
            const char e = value[++i];
            switch (e) {
                case 's':
                    current.push_back(' ');
                    break;
                case 't':
                    current.push_back('\t');
                    break;
                case 'n':
                    current.push_back('\n');
                    break;
                case 'r':
                    current.push_back('\r');
                    break;
                default:
                    current.push_back(e);
                    break;
            }
        } else {
            current.push_back(c);
        }
    }
    if (any) items.push_back(std::move(current));
    return items;
}

}  // namespace

LinuxDesktopSearch::LinuxDesktopSearch(std::shared_ptr<ProcessLauncher> launcher,
                                       std::map<std::string, std::string> environment,
                                       std::filesystem::path configHome, Tools tools)
    : launcher_(std::move(launcher)),
      environment_(std::move(environment)),
      configHome_(std::move(configHome)),
      tools_(std::move(tools)) {}

std::optional<std::string> LinuxDesktopSearch::output(const std::string& tool,
                                                      std::vector<std::string> arguments, int seconds) const {
    if (!support::isExecutableFile(tool)) return std::nullopt;
    ProcessRequest request;
    request.executable = tool;
    request.arguments = std::move(arguments);
    request.environment = environment_;
    request.standardOutput = OutputRoute::capture;
    request.standardError = OutputRoute::discard;
    request.timeout = std::chrono::seconds(seconds);
    auto result = launcher_->run(request);
    if (!result.succeeded()) return std::nullopt;
    return std::move(result.standardOutput);
}

DesktopSearch::Engine LinuxDesktopSearch::engine() {
    // gsettings fails for a schema it does not know, so a tracker3 without its miner's settings is
    // passed over and Baloo gets its turn. When both are usable, Tracker wins.
    if (support::isExecutableFile(tools_.tracker3) &&
        output(tools_.gsettings, {"list-keys", kTrackerSchema}, kReadSeconds))
        return Engine::tracker3;
    if (support::isExecutableFile(tools_.balooctl)) return Engine::baloo;
    return Engine::none;
}

std::optional<std::vector<std::string>> LinuxDesktopSearch::trackerList(const std::string& key) const {
    auto text = output(tools_.gsettings, {"get", kTrackerSchema, key}, kReadSeconds);
    if (!text) return std::nullopt;
    return parseGVariantStringArray(*text);
}

std::optional<std::vector<std::string>> LinuxDesktopSearch::balooFolders() const {
    const auto file = configHome_ / "baloofilerc";
    struct stat st {};
    // The error number tells an absent file, which means an empty list, from one that cannot be
    // examined, which means no answer.
    if (::stat(file.c_str(), &st) != 0) {
        // No file: Baloo follows its defaults, which name no folder here.
        if (errno == ENOENT) return std::vector<std::string>{};
        return std::nullopt;
    }
    const auto contents = support::readFile(file, 1024 * 1024);
    if (!contents) return std::nullopt;
    std::istringstream in(*contents);
    std::string line, section;
    std::vector<std::string> folders;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            // Keeps the brackets, hence the comparison with "[General]" below; lines before the
            // first header belong to no section and are skipped.
            section = text;
            continue;
        }
        if (section != "[General]") continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        std::string key = trimmed(std::string_view(text).substr(0, equals));
        // "folders[$e]" carries flags; "folders[de]" would be a translation, which this key has not.
        if (const auto flags = key.find("[$"); flags != std::string::npos) key.erase(flags);
        if (key != "folders") continue;
        // Trimmed before the escapes are undone, so a space written as \s at either end survives.
        // A later folders line replaces an earlier one.
        folders = kconfigList(trimmed(std::string_view(text).substr(equals + 1)));
    }
    return folders;
}

std::optional<std::vector<DesktopSearch::RuleList>> LinuxDesktopSearch::folderRules() {
    switch (engine()) {
        case Engine::tracker3: {
            std::vector<RuleList> lists;
            for (const char* key : kTrackerKeys) {
                auto rules = trackerList(key);
                // One unreadable list withholds both, so the caller never takes half of the rules
                // for the whole.
                if (!rules) return std::nullopt;
                lists.push_back({key, std::move(*rules)});
            }
            return lists;
        }
        case Engine::baloo: {
            auto folders = balooFolders();
            if (!folders) return std::nullopt;
            return std::vector<RuleList>{{kBalooRuleList, std::move(*folders)}};
        }
        case Engine::none:
            break;
    }
    return std::nullopt;
}

bool LinuxDesktopSearch::removeFolderRules(const std::string& list, const std::vector<std::string>& removed,
                                           const std::vector<std::string>& kept) {
    switch (engine()) {
        case Engine::tracker3: {
            bool known = false;
            // The name becomes an argument of a command that writes settings, so only the two
            // known keys get that far.
            for (const char* key : kTrackerKeys) known = known || list == key;
            if (!known) return false;
            // Written as a whole (an empty list stays empty: a reset would bring back the default
            // folders), then read back, since gsettings may accept a write its backend drops.
            if (!output(tools_.gsettings, {"set", kTrackerSchema, list, formatGVariantStringArray(kept)},
                        kWriteSeconds))
                return false;
            // True only when the list read back has the same entries in the same order; a failed
            // read is an empty optional, which equals no list.
            return trackerList(list) == kept;
        }
        case Engine::baloo: {
            if (list != kBalooRuleList) return false;
            bool all = true;
            // The tool runs before all is looked at, so each folder is tried even after one has
            // failed; the other order would stop at the first failure. Folders removed before a
            // failure stay removed, and kept plays no part here.
            for (const auto& folder : removed)
                all = output(tools_.balooctl, {"config", "rm", kBalooRuleList, folder}, kWriteSeconds)
                          .has_value() &&
                      all;
            return all;
        }
        case Engine::none:
            break;
    }
    return false;
}

bool LinuxDesktopSearch::trackerRuns() const {
    // An owner query that gives no answer counts as not running, so nothing is sent to the miner
    // then.
    return busNameHasOwner(sessionBus(environment_), QString::fromLatin1(kTrackerMiner), kOwnerQueryMs)
        .value_or(false);
}

bool LinuxDesktopSearch::isRunning() {
    switch (engine()) {
        case Engine::tracker3:
            return trackerRuns();
        case Engine::baloo:
            return true;  // its own tool reads the index and starts nothing
        case Engine::none:
            break;
    }
    return false;
}

bool LinuxDesktopSearch::status() {
    switch (engine()) {
        case Engine::tracker3: {
            if (!trackerRuns()) return false;
            // Any normal reply will do, whatever status it carries; an error or no answer within
            // 30 seconds gives false.
            const QDBusMessage reply = sessionBus(environment_)
                                           .call(minerCall(kMinerPath, kMinerInterface, "GetStatus"),
                                                 QDBus::Block, kWriteSeconds * 1000);
            return reply.type() == QDBusMessage::ReplyMessage;
        }
        case Engine::baloo:
            return output(tools_.balooctl, {"status"}, kWriteSeconds).has_value();
        case Engine::none:
            break;
    }
    return false;
}

std::optional<std::string> LinuxDesktopSearch::query(const std::string& text) {
    if (engine() != Engine::tracker3 || !trackerRuns()) return std::nullopt;
    // Set before the call, so the time spent waiting for the reply is taken from the time left for
    // reading: a reply after 15 seconds leaves 5.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReadSeconds);
    const QDBusConnection bus = sessionBus(environment_);
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) return std::nullopt;
    // The endpoint writes its answer into a pipe that it is handed, and closes it when done.
    int ends[2];
    // Close-on-exec keeps a program started meanwhile from inheriting a write end, which would
    // hold the pipe open after the endpoint is done.
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    const support::UniqueFd reading(ends[0]);
    {
        // The block ends the message's life before the reading starts. Its copy of the descriptor
        // is a write end too, and while that is open readToEnd cannot see the end.
        support::UniqueFd writing(ends[1]);
        QDBusMessage call = minerCall(kEndpointPath, kEndpointInterface, "Query");
        call << QString::fromStdString(text) << QVariant::fromValue(QDBusUnixFileDescriptor(writing.get()))
             << QVariantMap();
        writing.reset();  // the message holds its own copy, gone with it
        const QDBusMessage reply = bus.call(call, QDBus::Block, kReadSeconds * 1000);
        if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    }
    return readToEnd(reading.get(), deadline);
}

}  // namespace velmo::platform::linux_impl
