/*
 * Compacts SQLite databases by running the sqlite3 tool on them, one file at a time. Each file
 * goes through the same order of steps: policy check, owner check, identity snapshot and read-only
 * integrity check, then owner, policy and identity once more, and only then the write. The second
 * round is needed because the tool takes time, during which the owner can start or the file can be
 * replaced. An empty or unreadable answer to the integrity check counts as not sound, so it does
 * not lead to a write.
 */
#include "optimizer/OptimizerDatabaseMaintenance.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "support/Utf8Validation.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;
using Policy = DatabaseMaintenancePolicy;

// The timeout comes first so that the statements after it wait up to 1000 ms for a lock instead of
// failing at once.
constexpr const char* kCompaction = "PRAGMA busy_timeout=1000; PRAGMA optimize; VACUUM;";

std::string trimmed(const std::string& text) {
    const auto start = text.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(start, end - start + 1);
}

// The lines of the text that are decimal integers, in order.
std::vector<long long> integerLines(const std::string& text) {
    std::vector<long long> out;
    std::size_t position = 0;
    while (position < text.size()) {
        auto end = text.find_first_of("\r\n", position);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(position, end - position);
        // Steps past the separator. With "\r\n" the next round finds an empty line, which is
        // skipped; at the end of the text the position passes the size and the loop stops.
        position = end + 1;
        if (line.empty()) continue;
        long long value = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        // The whole line has to be the number: "12 pages" stops early and an overflowing number
        // reports an error, so both are dropped.
        if (error == std::errc() && rest == line.data() + line.size()) out.push_back(value);
    }
    return out;
}

}  // namespace

OptimizerDatabaseMaintenance::Context OptimizerDatabaseMaintenance::contextFor(
    const platform::Locations& locations, std::shared_ptr<const OptimizerProcessRunner> runner,
    std::shared_ptr<const platform::ProcessTable> processes) {
    Context context;
    context.runner = std::move(runner);
    context.processes = std::move(processes);
    context.home = locations.home();
    context.configHome = locations.configHome();
    return context;
}

OptimizerDatabaseMaintenance::OptimizerDatabaseMaintenance(Context context) : context_(std::move(context)) {}

std::set<std::string> OptimizerDatabaseMaintenance::runningOwners() const {
    // Without a process table, or with one that cannot be read, every owner counts as running, so
    // no browser database is written on a guess.
    const auto owners = Policy::ownerProcesses();
    if (!context_.processes) return owners;
    return context_.processes->runningNames(owners).value_or(owners);
}

std::string OptimizerDatabaseMaintenance::readOnlyAnswer(const fs::path& database,
                                                         const std::string& sql) const {
    // The user's ~/.sqliterc is not read: it could change how the answer is printed.
    std::string answer = context_.runner->runData(
        context_.sqlite, {"-init", "/dev/null", "-readonly", database.string(), sql}, kReadSeconds);
    // Text that is not valid UTF-8 becomes the empty answer, which the callers treat like a tool
    // that printed nothing.
    if (!support::isValidUtf8(answer)) answer.clear();
    return answer;
}

bool OptimizerDatabaseMaintenance::isSound(const fs::path& database) const {
    // Only the single word "ok" passes. A list of problems, or an empty answer, means the database
    // is left alone.
    return trimmed(readOnlyAnswer(database, "PRAGMA quick_check;")) == "ok";
}

bool OptimizerDatabaseMaintenance::isCompactEnough(const fs::path& database) const {
    const auto numbers = integerLines(readOnlyAnswer(database, "PRAGMA page_count; PRAGMA freelist_count;"));
    if (numbers.size() < 2) return false;
    const long long pages = numbers[0];
    // With 1000 pages the limit is 999 / 20 = 49: 49 free pages are compact enough, 50 (exactly 5
    // %) are not. The division also keeps the limit right for small files: with 20 pages it is 0.
    const long long freePages = numbers[1];
    // freePages * 100 < pages * 5, without overflow for any number the tool may print.
    return pages > 0 && freePages <= (pages - 1) / 20;
}

bool OptimizerDatabaseMaintenance::compact(const fs::path& database) const {
    return context_.runner->run(context_.sqlite, {"-init", "/dev/null", database.string(), kCompaction},
                                kWriteSeconds);
}

OptimizerTaskReport OptimizerDatabaseMaintenance::optimizeKnownDatabases() const {
    if (!context_.runner->isExecutable(context_.sqlite)) return OptimizerTaskOutcome::skipped;
    const auto list = Policy::targets(context_.home, context_.configHome, context_.freeSpace);

    int optimized = 0;
    int notNeeded = 0;
    std::vector<std::string> running;  // the browsers passed over, each once, in table order
    // Asks the process table anew at each call, so the second call in the loop sees a browser that
    // started after the first.
    const auto passOverIfRunning = [&](const DatabaseMaintenanceTarget& target) {
        if (!Policy::ownerIsActive(target, runningOwners())) return false;
        if (std::find(running.begin(), running.end(), target.ownerName) == running.end())
            running.push_back(target.ownerName);
        return true;
    };
    for (const auto& target : list) {
        if (!Policy::isSafe(target, Policy::kLargestDatabase, context_.freeSpace)) continue;
        if (passOverIfRunning(target)) continue;
        // Taken before the tool first opens the file, so the comparison before the write covers
        // the whole time of the checks.
        const auto before = Policy::identity(target.url);
        if (!before) continue;
        if (!isSound(target.url)) continue;
        // A database that needs no work still counts towards a completed task, though nothing is
        // written.
        if (isCompactEnough(target.url)) {
            ++notNeeded;
            continue;
        }
        // The owner may have started, or the file may have been replaced, while the tool ran.
        if (passOverIfRunning(target)) continue;
        if (!Policy::isSafe(target, Policy::kLargestDatabase, context_.freeSpace)) continue;
        if (Policy::identity(target.url) != before) continue;
        if (compact(target.url)) ++optimized;
    }
    // A running browser decides the outcome even when other databases were compacted in the same
    // run; their count is then not used.
    if (!running.empty()) {
        std::string names;
        for (const auto& name : running) names += (names.empty() ? "" : ", ") + name;
        return {OptimizerTaskOutcome::skipped, "History browser yang masih jalan dilewatin: " + names + "."};
    }
    return completedIf(list.empty() || optimized > 0 || notNeeded > 0);
}

bool OptimizerDatabaseMaintenance::writerServiceRuns() const {
    // With -x, pgrep matches the exact process name and not a part of it, so a process such as
    // "lsd2" does not count.
    return context_.runner->run(context_.processCheck, {"-x", "lsd"}, kWriteSeconds);
}

OptimizerTaskOutcome OptimizerDatabaseMaintenance::optimizeQuarantineDatabase() const {
    if (!context_.hasQuarantineDatabase) return OptimizerTaskOutcome::unavailable;
    const fs::path file = context_.home / kQuarantineDatabase;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return OptimizerTaskOutcome::completed;  // nothing to do
    if (writerServiceRuns()) return OptimizerTaskOutcome::skipped;

    // The target carries no owner details, so the service check takes the place of the owner check
    // used for browsers.
    const DatabaseMaintenanceTarget target{file, file.parent_path(), {}, {}};
    if (!Policy::isSafe(target, Policy::kLargestDatabase, context_.freeSpace))
        return OptimizerTaskOutcome::skipped;
    const auto before = Policy::identity(file);
    if (!before || !isSound(file)) return OptimizerTaskOutcome::skipped;
    // Asked a second time because the service may have started during the integrity check.
    if (writerServiceRuns()) return OptimizerTaskOutcome::skipped;
    if (!Policy::isSafe(target, Policy::kLargestDatabase, context_.freeSpace) ||
        Policy::identity(file) != before)
        return OptimizerTaskOutcome::skipped;
    return completedIf(compact(file));
}

}  // namespace velmo::optimizer
