/*
 * Finds the package managers that are installed, estimates what their own cache cleaning would
 * free, and runs that cleaning. A table describes the tools, while Homebrew has a path of its own.
 * An estimate takes the set of running programs, records busy tools as skips and measures the
 * others in parallel. A clean run looks at the running programs afresh before it starts a command.
 * What was freed comes from measuring the cache folders before and after for the tools in the
 * table, and from the command's output for Homebrew.
 */
#include "cleanup/CleanupPackageManagers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <future>

#include "cleanup/CleanupDirectoryWalk.h"
#include "cleanup/CleanupToolPlaces.h"
#include "support/AsciiText.h"
#include "support/PathChecks.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace velmo::cleanup {

namespace {

namespace fs = std::filesystem;
using ToolCache = CleanupExternalAction::ToolCache;

// Reads a tool's cache folder from its configuration; nothing when only the tool can tell.
using PlaceReader = std::optional<fs::path> (*)(const CleanupToolPlaces::Environment&,
                                                const fs::path& executable);

// What the methods below need to know about one tool, so that they need no branch per tool. With a
// null read, toolCacheRoots returns before it looks at query, fallback or folders, which may then
// be empty or null. A running program named in processes makes the tool busy.
struct Tool {
    const char* executable;
    const char* label;
    std::set<std::string> processes;
    PlaceReader read;                  // none: the tool keeps no cache folder of its own
    std::vector<std::string> query;    // asks the tool for its cache folder
    const char* fallback;              // a place (CleanupPlaces), when neither tells
    std::vector<const char*> folders;  // the cache folders below that folder; none: the folder itself
    std::vector<std::string> clean;
    double timeout;
};

// The records are function-local statics: they live until the program ends, so callers may keep
// the reference, and their first use may come from several threads at once, as it can in
// estimate().
const Tool& toolOf(ToolCache tool) {
    using P = CleanupPackageManagers;
    using Places = CleanupToolPlaces;
    // Python runs isolated (-I): no variable of the environment and no folder of the user changes
    // which pip is imported.
    static const Tool npm{
        "npm",
        "npm cache",
        {"node", "npm", "npx"},
        [](const auto& environment, const fs::path& npm) { return Places::npmCache(environment, npm); },
        {"config", "get", "cache"},
        ".npm",
        {"_cacache", "_npx"},
        {"cache", "clean", "--force"},
        P::kToolCleanupTimeout};
    // No folders are listed, so the store folder itself is measured, whereas npm has two folders
    // below its cache measured. "node" stands in both records, so one running node process makes
    // npm and pnpm busy alike.
    static const Tool pnpm{
        "pnpm",
        "pnpm store",
        {"node", "pnpm"},
        [](const auto& environment, const fs::path&) { return Places::pnpmStore(environment); },
        {"store", "path"},
        "$XDG_DATA_HOME/pnpm/store",
        {},
        {"store", "prune"},
        P::kToolCleanupTimeout};
    // The executable is python3, so finding Python is enough for the tool to count as installed;
    // whether pip can be run shows when the command succeeds or fails.
    static const Tool pip{
        "python3",
        "pip cache",
        {"python", "python3", "pip", "pip3"},
        [](const auto& environment, const fs::path& python) { return Places::pipCache(environment, python); },
        {"-I", "-m", "pip", "cache", "dir"},
        "$XDG_CACHE_HOME/pip",
        {},
        {"-I", "-m", "pip", "cache", "purge"},
        P::kToolCleanupTimeout};
    static const Tool mise{
        "mise",
        "mise cache",
        {"mise"},
        [](const auto& environment, const fs::path&) { return Places::miseCache(environment); },
        {"cache", "path"},
        "$XDG_CACHE_HOME/mise",
        {},
        {"cache", "clear"},
        P::kToolCleanupTimeout};
    // Without a reader there are no folders to measure, so both the estimate and the freed amount
    // come out as 0 bytes, while the command is still offered and run.
    static const Tool nix{"nix-collect-garbage",
                          "Nix store",
                          {"nix", "nix-daemon", "nix-collect-garbage"},
                          nullptr,
                          {},
                          nullptr,
                          {},
                          {"--delete-older-than", "30d"},
                          P::kNixCleanupTimeout};
    switch (tool) {
        case ToolCache::npm:
            return npm;
        case ToolCache::pnpm:
            return pnpm;
        case ToolCache::pip:
            return pip;
        case ToolCache::mise:
            return mise;
        case ToolCache::nix:
            return nix;
    }
    // Reached only by a value outside the enumeration; the function has to return a reference in
    // any case.
    return npm;
}

// Homebrew runs on Ruby, so its work can show up under either name. Any other running Ruby program
// makes it count as busy too.
const std::set<std::string> kHomebrewProcesses = {"brew", "ruby"};

// Follows links, as an executable found on a search path may well be one.
bool isExecutableFile(const fs::path& path) {
    struct stat st {};
    // The check for a regular file is needed because a folder that may be entered passes the X_OK
    // test as well.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and is valid only as long as that text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The lines of the text, split at line feed, carriage return, vertical tab, form feed and the
// Unicode next-line, line and paragraph separators.
std::vector<std::string_view> lines(std::string_view text) {
    // The pieces are views into text, without their separators. "a\r\nb" gives "a", an empty line
    // and "b", which does no harm to a caller that looks for words in a line.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t width = 0;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            width = 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            width = 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            width = 3;
        }
        if (width == 0) {
            ++i;
            continue;
        }
        out.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    // What follows the last separator is a line too, so the result is never empty: an empty text
    // gives one empty line.
    out.push_back(text.substr(start));
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The first match in the line of: digits, optionally "." and digits, blanks, then an optional
// K, M, G or T and a B (any case). The size it names, or nothing.
std::optional<std::int64_t> firstSize(std::string_view line) {
    // Each digit is tried as the start of a size until one fits. In "3 files, 12.5 MB" the 3 is
    // followed by an "f" and is passed over; 12.5 with M and B then gives 12500000.
    for (std::size_t start = 0; start < line.size(); ++start) {
        if (!isDigit(line[start])) continue;
        std::size_t i = start;
        while (i < line.size() && isDigit(line[i])) ++i;
        // The point is taken only when a digit follows it, so a full stop after a number does not
        // become part of it.
        if (i + 1 < line.size() && line[i] == '.' && isDigit(line[i + 1])) {
            ++i;
            while (i < line.size() && isDigit(line[i])) ++i;
        }
        const std::string number(line.substr(start, i - start));
        while (i < line.size() && isSpace(line[i])) ++i;
        double multiplier = 1;
        if (i < line.size()) {
            switch (support::asciiLower(line[i])) {
                case 'k':
                    multiplier = 1e3;
                    break;
                case 'm':
                    multiplier = 1e6;
                    break;
                case 'g':
                    multiplier = 1e9;
                    break;
                case 't':
                    multiplier = 1e12;
                    break;
                default:
                    break;
            }
        }
        // A multiplier other than 1 means that a unit letter was read and has to be stepped over.
        // In "512 B" there is none, so i already stands on the B. "1.5 KiB" is no match, since an
        // "i" follows the K.
        if (multiplier != 1) ++i;
        if (i >= line.size() || support::asciiLower(line[i]) != 'b') continue;
        // Read in the "C" locale's way whatever the user's locale is.
        double value = 0;
        const auto read = std::from_chars(number.data(), number.data() + number.size(), value);
        // The whole number has to be read. One that a double cannot hold ends the search instead
        // of moving on to a later digit, which would read the tail of the same number as a size.
        if (read.ec != std::errc() || read.ptr != number.data() + number.size()) return std::nullopt;
        // Too large to hold: no reading at all.
        const double bytes = std::trunc(value * multiplier);
        // The bound is 2 to the power of 63, the first value past the range of std::int64_t;
        // converting it or anything larger would be undefined behaviour. Written with a negation,
        // the test turns down a NaN as well.
        if (!(bytes < 9.2233720368547758e18)) return std::nullopt;
        return static_cast<std::int64_t>(bytes);
    }
    return std::nullopt;
}

}  // namespace

// Works on its own copy of the environment. These values replace the ones the user has set, and
// all other variables pass through unchanged.
CleanupProcessEnvironment::Environment CleanupProcessEnvironment::privacyPreserving(Environment environment) {
    static const std::pair<const char*, const char*> kVariables[] = {
        {"DO_NOT_TRACK", "1"},
        {"HOMEBREW_NO_ANALYTICS", "1"},
        {"HOMEBREW_NO_AUTO_UPDATE", "1"},
        {"HOMEBREW_NO_AUTOREMOVE", "1"},
        {"HOMEBREW_NO_ENV_HINTS", "1"},
        {"HOMEBREW_NO_GITHUB_API", "1"},
        {"NPM_CONFIG_AUDIT", "false"},
        {"NPM_CONFIG_FUND", "false"},
        {"NPM_CONFIG_UPDATE_NOTIFIER", "false"},
        {"NO_UPDATE_NOTIFIER", "1"},
        {"PNPM_DISABLE_SELF_UPDATE_CHECK", "true"},
        {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
        {"PIP_NO_INPUT", "1"},
    };
    for (const auto& [name, value] : kVariables) environment[name] = value;
    return environment;
}

CleanupProcessEnvironment::Environment CleanupProcessEnvironment::current() {
    Environment environment;
    // The array ends with a null pointer, and environ itself may be null once the environment has
    // been cleared. The split is at the first "=", so "A=b=c" gives A the value "b=c"; an entry
    // without a name is left out. Nothing may change the environment while this loop runs.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        // The first definition of a name is the one getenv answers.
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

// The runner is called without a check, so it must not be null. The process table may be null;
// every name asked for then counts as running.
CleanupPackageManagers::CleanupPackageManagers(CleanupPlaces places,
                                               std::shared_ptr<const CleanupProcessRunner> runner,
                                               std::shared_ptr<platform::ProcessTable> processTable,
                                               CleanupToolSettings settings)
    : places_(places.standardized()),
      runner_(std::move(runner)),
      processTable_(std::move(processTable)),
      settings_(std::move(settings)) {}

// An environment from the settings takes the place of the process's own as a whole; the two are
// not merged. Without one, the process's environment is read anew on each call.
CleanupPackageManagers::Environment CleanupPackageManagers::baseEnvironment() const {
    return settings_.environment ? *settings_.environment : CleanupProcessEnvironment::current();
}

CleanupPackageManagers::Environment CleanupPackageManagers::homebrewEnvironment() const {
    auto environment = CleanupProcessEnvironment::privacyPreserving(baseEnvironment());
    environment["NONINTERACTIVE"] = "1";
    return environment;
}

std::set<std::string> CleanupPackageManagers::toolProcessNames(ToolCache tool) {
    return toolOf(tool).processes;
}

// Returns those of the names that are running. When the table gives no answer, every tool looks
// busy, so nothing is estimated or cleaned while it is unknown what runs.
std::set<std::string> CleanupPackageManagers::runningProcessNames(const std::set<std::string>& names) const {
    if (names.empty()) return {};
    auto running = processTable_ ? processTable_->runningNames(names) : std::nullopt;
    return running ? *running : names;  // a table that cannot be read counts every name as running
}

std::set<std::string> CleanupPackageManagers::busy(const std::set<std::string>& processes) const {
    return runningProcessNames(processes);
}

CleanupPackageManagers::Environment CleanupPackageManagers::toolEnvironment() const {
    return CleanupProcessEnvironment::privacyPreserving(baseEnvironment());
}

std::string_view CleanupPackageManagers::toolLabel(ToolCache tool) { return toolOf(tool).label; }

// The order of the search folders decides: the first one that holds an executable file of that
// name wins. Nothing is remembered, so a tool removed in the meantime is noticed at the next call.
std::optional<std::string> CleanupPackageManagers::toolExecutable(ToolCache tool) const {
    for (const auto& folder : settings_.searchFolders) {
        const fs::path candidate = folder / toolOf(tool).executable;
        if (isExecutableFile(candidate)) return candidate.string();
    }
    return std::nullopt;
}

std::optional<std::string> CleanupPackageManagers::brewExecutable() const {
    for (const auto& candidate : settings_.brewExecutables)
        if (isExecutableFile(candidate)) return candidate.string();
    return std::nullopt;
}

// Asks the tool itself for its folder. The result is empty when the tool is missing, gives no
// result within the time limit, fails, or answers with anything but an absolute path, such as
// "undefined".
std::optional<fs::path> CleanupPackageManagers::resolvedToolPath(
    ToolCache tool, const std::vector<std::string>& arguments) const {
    const auto executable = toolExecutable(tool);
    if (!executable) return std::nullopt;
    const auto result = runner_->runOutputWithTimeout(
        *executable, arguments, settings_.folderQueryTimeout.value_or(kFolderQueryTimeout),
        toolEnvironment());
    if (!result || !result->succeeded) return std::nullopt;
    const std::string_view answer = trimmed(result->output);
    if (answer.empty() || answer.front() != '/') return std::nullopt;
    return support::standardizedPath(fs::path(std::string(answer)));
}

// The folder comes from the first source that knows it: the tool's configuration, then the tool
// itself, then the usual place. Without an executable the first two yield nothing and the usual
// place is taken. The result holds just those candidates that pass the checks below, so it may be
// empty.
std::vector<fs::path> CleanupPackageManagers::toolCacheRoots(ToolCache tool) const {
    const Tool& info = toolOf(tool);
    if (!info.read) return {};
    const auto executable = toolExecutable(tool);
    std::optional<fs::path> folder;
    if (executable) folder = info.read(toolEnvironment(), *executable);
    if (!folder) folder = resolvedToolPath(tool, info.query);
    if (!folder) folder = support::standardizedPath(places_.resolve(info.fallback).url);
    std::vector<fs::path> candidates;
    if (info.folders.empty()) candidates.push_back(*folder);
    for (const char* below : info.folders) candidates.push_back(*folder / below);
    const fs::path& home = places_.home;
    std::vector<fs::path> roots;
    for (const auto& candidate : candidates) {
        // A path with ".." in it can lead out of the home folder although its text begins with it,
        // so it is dropped before the comparison.
        bool climbs = false;
        for (const auto& part : candidate)
            if (part == "..") climbs = true;
        if (climbs || !support::isStrictlyBelow(candidate, home)) continue;
        struct stat st {};
        // lstat does not follow a link in the last part, so a cache folder that is itself a link
        // is dropped, as are a missing folder and one that belongs to another user.
        if (::lstat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        roots.push_back(candidate);
    }
    return roots;
}

// Adds up the disk space of the regular files below the folder. A tree that cannot be read in full
// gives nothing rather than a partial sum; failed carries that out of the callbacks, since opened
// does not tell it.
std::optional<std::int64_t> CleanupPackageManagers::allocatedTreeSize(const fs::path& folder) {
    std::int64_t total = 0;
    bool failed = false;
    using Next = CleanupDirectoryWalk::Next;
    const bool opened = CleanupDirectoryWalk::walk(
        folder,
        [&](const CleanupDirectoryWalk::Item& item) {
            if (!item.status) {
                failed = true;
                return Next::stop;
            }
            if (S_ISLNK(item.status->st_mode)) return Next::skipDescendants;
            // st_blocks counts units of 512 bytes whatever the block size of the file system: a
            // file of one byte that takes up 8 units counts as 4096 bytes.
            if (S_ISREG(item.status->st_mode))
                total = addBytes(total, static_cast<std::int64_t>(item.status->st_blocks) * 512);
            return Next::descend;
        },
        [&](const std::string&) {
            failed = true;
            return false;
        });
    if (!opened || failed) return std::nullopt;
    return total;
}

// A root that cannot be measured adds nothing, so the total may be too low: roots of 4096 bytes,
// unreadable and 8192 bytes give 12288.
std::int64_t CleanupPackageManagers::cacheSize(const std::vector<fs::path>& roots) {
    std::int64_t total = 0;
    for (const auto& root : roots)
        if (const auto size = allocatedTreeSize(root)) total = addBytes(total, *size);
    return total;
}

namespace {

bool anyRuns(const std::set<std::string>& processes, const std::set<std::string>& running) {
    for (const auto& name : processes)
        if (running.contains(name)) return true;
    return false;
}

}  // namespace

// The union of the names of Homebrew and all tools, so that one look at the process table serves a
// whole estimate. A name that several tools share is held once.
std::set<std::string> CleanupPackageManagers::busyProcessNames() {
    std::set<std::string> names = kHomebrewProcesses;
    for (ToolCache tool : CleanupExternalAction::allToolCaches) names.merge(toolProcessNames(tool));
    return names;
}

std::optional<CleanupExternalAction> CleanupPackageManagers::toolCacheAction(ToolCache tool) const {
    return toolCacheAction(tool, runningProcessNames(toolProcessNames(tool)));
}

// Takes the running names from the caller instead of asking the table. The cheap checks come
// first, since measuring walks whole folders. Nothing means busy or not installed; a cache of 0
// bytes still gives an action.
std::optional<CleanupExternalAction> CleanupPackageManagers::toolCacheAction(
    ToolCache tool, const std::set<std::string>& running) const {
    if (anyRuns(toolProcessNames(tool), running)) return std::nullopt;
    if (!toolExecutable(tool)) return std::nullopt;
    CleanupExternalAction action;
    action.kind = CleanupExternalAction::Kind::toolCache(tool);
    action.estimatedBytes = cacheSize(toolCacheRoots(tool));
    action.category = CleanupCategory::packageManagerCaches;
    return action;
}

std::vector<CleanupExternalAction> CleanupPackageManagers::externalCleanupActions() const {
    return externalCleanupActions(runningProcessNames(busyProcessNames()));
}

std::vector<CleanupExternalAction> CleanupPackageManagers::externalCleanupActions(
    const std::set<std::string>& running) const {
    // The skips of the estimate are dropped here; a caller that has to report busy tools needs
    // estimate() itself.
    return estimate(running).actions;
}

namespace {

std::set<std::string> runningOf(const std::set<std::string>& processes,
                                const std::set<std::string>& running) {
    std::set<std::string> found;
    for (const auto& name : processes)
        if (running.contains(name)) found.insert(name);
    return found;
}

}  // namespace

// The names in running should cover busyProcessNames(), as a program left out of them is taken as
// not running. A tool that is not installed leaves neither an action nor a skip, a busy one leaves
// a skip. The runner is called from several threads at once and has to allow that.
CleanupToolEstimate CleanupPackageManagers::estimate(const std::set<std::string>& running) const {
    CleanupToolEstimate estimate;
    // Each installed tool that is not busy is measured on a thread of its own; a tool that has to
    // be asked for its folder, or Homebrew's dry run, then waits for no other.
    std::future<std::optional<CleanupExternalAction>> homebrew;
    if (brewExecutable()) {
        if (auto busy = runningOf(kHomebrewProcesses, running); !busy.empty())
            estimate.skips.push_back({"active", std::string(homebrewLabel), std::move(busy)});
        else
            homebrew = std::async(std::launch::async, [this]() -> std::optional<CleanupExternalAction> {
                // Looked up again on the thread, as the file may have gone since the check above.
                const auto brew = brewExecutable();
                if (!brew) return std::nullopt;
                const auto result =
                    runner_->runOutputWithTimeout(*brew, {"cleanup", "--prune=30", "--dry-run"},
                                                  kHomebrewEstimateTimeout, homebrewEnvironment());
                // A dry run that would neither remove nor free anything gives no action. One that
                // names no size gives an action of 0 bytes.
                if (!result || !result->succeeded ||
                    (!support::containsIgnoringAsciiCase(result->output, "would remove") &&
                     !support::containsIgnoringAsciiCase(result->output, "would free")))
                    return std::nullopt;
                CleanupExternalAction action;
                action.kind = CleanupExternalAction::Kind::homebrewCleanup();
                action.estimatedBytes = parseFreedBytes(result->output);
                action.category = CleanupCategory::packageManagerCaches;
                return action;
            });
    }
    std::vector<std::future<std::optional<CleanupExternalAction>>> tools;
    for (ToolCache tool : CleanupExternalAction::allToolCaches) {
        if (!toolExecutable(tool)) continue;
        if (auto busy = runningOf(toolProcessNames(tool), running); !busy.empty()) {
            estimate.skips.push_back({"active", std::string(toolLabel(tool)), std::move(busy)});
            continue;
        }
        // The task refers to this object and to the caller's set. That holds because a future from
        // std::async waits for its task when it is destroyed, so this method cannot be left, even
        // by an exception, while a task still runs.
        tools.push_back(std::async(std::launch::async,
                                   [this, tool, &running] { return toolCacheAction(tool, running); }));
    }
    // The results are collected in a fixed order, Homebrew first and then the tools as
    // allToolCaches lists them, whichever finishes first. The future is not valid when Homebrew is
    // missing or busy.
    if (homebrew.valid())
        if (auto action = homebrew.get()) estimate.actions.push_back(std::move(*action));
    for (auto& tool : tools)
        if (auto action = tool.get()) estimate.actions.push_back(std::move(*action));
    return estimate;
}

// Runs the tool's own clean command and returns the bytes freed, or nothing when the tool was left
// out. In that case skipped, which may be null, receives the reason: "active", "missing" or
// "failed". On success it is not written.
std::optional<std::int64_t> CleanupPackageManagers::runToolCacheCleanup(ToolCache tool,
                                                                        CleanupSkip* skipped) const {
    const Tool& info = toolOf(tool);
    auto skip = [&](const char* kind, std::set<std::string> programs = {}) -> std::optional<std::int64_t> {
        if (skipped) *skipped = {kind, info.label, std::move(programs)};
        return std::nullopt;
    };
    if (auto running = busy(info.processes); !running.empty()) return skip("active", std::move(running));
    const auto executable = toolExecutable(tool);
    if (!executable) return skip("missing");
    // The folders are resolved once, and measured again after the clean.
    const auto roots = toolCacheRoots(tool);
    const std::int64_t before = cacheSize(roots);
    // Asked a second time because finding and measuring the folders can take long, and the tool
    // may have been started meanwhile.
    if (auto running = busy(info.processes); !running.empty()) return skip("active", std::move(running));
    const auto result =
        runner_->runOutputWithTimeout(*executable, info.clean, info.timeout, toolEnvironment());
    // A command that was cut off may already have removed part of the cache; it counts as failed
    // and no bytes are reported for it.
    if (!result || !result->succeeded) return skip("failed");
    const std::int64_t after = cacheSize(roots);
    // With 5000000 bytes before and 1200000 after, 3800000 were freed. A cache that grew in the
    // meantime reports 0 instead of a negative number.
    return before > after ? before - after : 0;
}

// Measures no folders, so one look at the running programs just before the command is enough. The
// reasons in skipped are the same as for the other tools.
std::optional<std::int64_t> CleanupPackageManagers::runHomebrewCleanup(CleanupSkip* skipped) const {
    auto skip = [&](const char* kind, std::set<std::string> programs = {}) -> std::optional<std::int64_t> {
        if (skipped) *skipped = {kind, std::string(homebrewLabel), std::move(programs)};
        return std::nullopt;
    };
    if (auto running = busy(kHomebrewProcesses); !running.empty()) return skip("active", std::move(running));
    const auto brew = brewExecutable();
    if (!brew) return skip("missing");
    const auto result = runner_->runOutputWithTimeout(*brew, {"cleanup", "--prune=30"},
                                                      kHomebrewCleanupTimeout, homebrewEnvironment());
    if (!result || !result->succeeded) return skip("failed");
    // Output without a size still counts as a successful run, with 0 bytes freed.
    return parseFreedBytes(result->output);
}

// Reads the lines from the last to the first, so that a total at the end wins over sizes named
// earlier. "free" matches both "would free" of the dry run and "has freed" of the real one: "has
// freed approximately 1.5GB" gives 1500000000. A line with the word but no size is passed over.
std::int64_t CleanupPackageManagers::parseFreedBytes(std::string_view output) {
    const auto all = lines(output);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (!support::containsIgnoringAsciiCase(*it, "free")) continue;
        if (const auto size = firstSize(*it)) return *size;
    }
    return 0;
}

}  // namespace velmo::cleanup
