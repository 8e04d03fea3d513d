/*
 * Repairs settings in four independent tasks that share only context_. The two that move files
 * work alike: judge() reads the file and records its identity, a look at the running processes
 * decides whether it is in use, and moveJudged() hands the identity to the recovery folder, which
 * refuses a file that changed meanwhile. The other two delete overrides with the defaults tool and
 * remove search rules through the desktop search. Where a check gives no answer, the tasks lean
 * towards leaving things as they are.
 */
#include "optimizer/OptimizerSettingsRepairs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "optimizer/MountTable.h"
#include "optimizer/OptimizerMaintenancePolicy.h"
#include "optimizer/RunningProcessUse.h"
#include "optimizer/XmlWellFormedness.h"
#include "support/PropertyList.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"
#include "support/Utf8Validation.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;

// Time-outs in seconds: this one bounds each delete by the defaults tool, the next one each read.
constexpr double kToolSeconds = 30;
constexpr double kReadSeconds = 20;

// The visible entries of a folder in the file system's order; nothing when it cannot be listed.
std::optional<std::vector<std::string>> listing(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call, since storing a name may set it too.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed) return std::nullopt;
    return names;
}

// The comparison is exact: "a.plist" and "a.xml" count, "a.PLIST" and "a.plist.bak" do not.
bool hasJudgedExtension(const fs::path& file) {
    return file.extension() == ".plist" || file.extension() == ".xml";
}

// A property list in a text form (OpenStep, strings, JSON) is read by its programs with readers that
// the library here lacks, so it is not judged. Nothing at all, or NUL bytes where the text should
// begin, no reader accepts.
bool isInTextForm(std::string_view bytes) {
    // The three bytes are the UTF-8 byte order mark; left in place, they would make an XML
    // property list look like text.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const auto start = bytes.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string_view::npos) return false;
    bytes.remove_prefix(start);
    // After the blanks, "bplist" marks the binary form and "<" the XML form; a first character
    // such as "{" gives true.
    return !bytes.starts_with("bplist") && bytes.front() != '<' && bytes.front() != '\0';
}

// Compares device, inode, size and modification time only; a mere read, which may change the
// access time, makes no difference.
bool sameStatus(const struct stat& a, const struct stat& b) {
    return OptimizerRecoveryFolder::FileIdentity::of(a) == OptimizerRecoveryFolder::FileIdentity::of(b);
}

// Brings a tool's answer into a comparable form: " YES\n" becomes "yes", and blanks alone become
// an empty text.
std::string trimmedLowercase(const std::string& text) {
    const auto start = text.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n\v\f");
    std::string out = text.substr(start, end - start + 1);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        // Only ASCII letters change, whatever the locale, so the bytes of multi-byte UTF-8
        // characters stay intact.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

}  // namespace

// Leaves defaultsTool unset, so restoreLegacyOverrides() reports unavailable with this context;
// procRoot and fileSystemTable keep their defaults and beforeMove stays empty.
OptimizerSettingsRepairs::Context OptimizerSettingsRepairs::contextFor(
    const platform::Locations& locations, std::shared_ptr<const OptimizerProcessRunner> runner,
    std::shared_ptr<const OptimizerRecoveryFolder> recovery, std::shared_ptr<platform::DesktopSearch> search,
    uid_t userID) {
    Context context;
    context.runner = std::move(runner);
    context.recovery = std::move(recovery);
    context.search = std::move(search);
    context.home = locations.home();
    context.preferencesRoot = locations.configHome();
    context.sharedFileList = locations.applicationSupport() / "recently-used.xbel";
    context.userID = userID;
    return context;
}

OptimizerSettingsRepairs::OptimizerSettingsRepairs(Context context) : context_(std::move(context)) {}

// Returns notJudged when the file cannot be opened, is not a regular file, is too large or changed
// during the read. Status and bytes come from one descriptor, so a file renamed into this path
// midway cannot mix its status with the other file's bytes.
OptimizerSettingsRepairs::Judgement OptimizerSettingsRepairs::judge(const fs::path& file) const {
    // Non-blocking so that a FIFO put in the file's place cannot hang the reader; it is refused below.
    const support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return {};
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
        static_cast<std::size_t>(before.st_size) > kLargestJudgedFile)
        return {};
    const auto bytes = support::readAll(fd.get(), kLargestJudgedFile);
    struct stat after {};
    // Bytes that changed while they were read may be half of a write: not judged.
    if (!bytes || bytes->size() > kLargestJudgedFile || ::fstat(fd.get(), &after) != 0 ||
        !sameStatus(before, after) || bytes->size() != static_cast<std::size_t>(after.st_size))
        return {};

    Judgement judgement;
    // moveToRecovery() compares this identity with the file at the path just before the move,
    // which ties the verdict to the bytes read here.
    judgement.identity = OptimizerRecoveryFolder::FileIdentity::of(after);
    // The extension picks the reader. A property list in a text form yields no answer, which
    // value_or turns into readable, so the verdict is fine and the file stays.
    const bool readable = [&]() -> std::optional<bool> {
        if (file.extension() == ".xbel") return isReadableBookmarkFile(*bytes);
        if (file.extension() != ".plist") return isXmlDocument(*bytes);
        if (isInTextForm(*bytes)) return std::nullopt;
        return !support::isMalformedPropertyList(*bytes);
    }()
                                       .value_or(true);
    judgement.verdict = readable ? Verdict::fine : Verdict::broken;
    return judgement;
}

bool OptimizerSettingsRepairs::ownerRuns(const std::string& owner) const {
    // An unreadable table counts as running.
    return RunningProcessUse(context_.procRoot).runsProgramNamed(owner).value_or(true);
}

// Gives nothing when there is no recovery folder or the move is refused; callers then report the
// file as left in place.
std::optional<fs::path> OptimizerSettingsRepairs::moveJudged(const fs::path& file, const Judgement& judgement,
                                                             const std::string& category) const {
    if (context_.beforeMove) context_.beforeMove(file);
    if (!context_.recovery) return std::nullopt;
    return context_.recovery->moveToRecovery(file, category, judgement.identity);
}

std::string OptimizerSettingsRepairs::movedLine(const fs::path& file, const fs::path& target) const {
    return shownPath(file, context_.home) + " dipindahin ke " + shownPath(target, context_.home);
}

// Walks the settings folder and one level of sub-folders, passing each regular file or link to
// examine(). The names of a folder are all read before its files are looked at, so a move does not
// disturb the listing. A folder that cannot be listed at the top skips the task.
OptimizerTaskReport OptimizerSettingsRepairs::repairBrokenPreferences() const {
    const fs::path& root = context_.preferencesRoot;
    const auto top = listing(root);
    if (!top) return OptimizerTaskOutcome::skipped;

    // (file, owner) in listing order: the top level's own files, and a sub-folder's files where the
    // sub-folder stands.
    std::vector<std::string> left;
    OptimizerTaskReport report;
    std::size_t examined = 0;
    // Returns false only when the limit is reached, which ends the walk; a file that is passed
    // over, left or moved returns true.
    const auto examine = [&](const fs::path& file, const std::string& owner) {
        if (!hasJudgedExtension(file)) return true;
        // Files with other extensions do not count, but those the policy turns down below do. With
        // a limit of 500, the 501st candidate stops the run unread.
        if (examined == kPreferenceExaminationLimit) return false;
        ++examined;
        if (!OptimizerMaintenancePolicy::isThirdPartyPreference(file, root, context_.userID)) return true;
        const auto judgement = judge(file);
        if (judgement.verdict != Verdict::broken) return true;
        const std::string shown = shownPath(file, context_.home);
        // Asked only for broken files, so that the process table is not searched for each healthy
        // one.
        if (ownerRuns(owner)) {
            left.push_back(shown + " dilewatin karena " + owner + " masih jalan");
        } else if (const auto target = moveJudged(file, judgement, "Preferences")) {
            report.details.push_back(movedLine(file, *target));
        } else {
            left.push_back(shown + " dilewatin karena filenya berubah atau nggak aman dipindahin");
        }
        return true;
    };

    // One broken file left in place makes the whole outcome skipped, yet details still names the
    // files that were moved.
    const auto finish = [&] {
        if (!left.empty()) {
            report.outcome = OptimizerTaskOutcome::skipped;
            report.reason = joinedReasons(left);
        }
        return report;
    };
    for (const auto& name : *top) {
        const fs::path entry = root / name;
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {  // a link counts, and is then refused
            // The stem drops only the last extension: "org.example.tool.plist" belongs to
            // "org.example.tool".
            if (!examine(entry, entry.stem().string())) return finish();
        } else if (S_ISDIR(st.st_mode)) {
            const auto children = listing(entry);
            if (!children) continue;  // another program's folder that we may not read
            for (const auto& child : *children)
                if (!examine(entry / child, name)) return finish();
        }
    }
    return finish();
}

// Reads each override and deletes those that are switched on. A failed read gives an empty text,
// so that row counts as not set and does not spoil the result.
OptimizerTaskOutcome OptimizerSettingsRepairs::restoreLegacyOverrides() const {
    if (!context_.defaultsTool) return OptimizerTaskOutcome::unavailable;
    const std::string& defaults = *context_.defaultsTool;
    if (!context_.runner->isExecutable(defaults)) return OptimizerTaskOutcome::skipped;
    bool result = true;
    for (const auto& row : OptimizerMaintenancePolicy::legacyOverrides) {
        std::string value = context_.runner->runData(defaults, {"read", row.domain, row.key}, kReadSeconds);
        if (!support::isValidUtf8(value)) value.clear();
        value = trimmedLowercase(value);
        if (value != "1" && value != "true" && value != "yes") continue;
        // The run stands before "&& result" so that it still happens after an earlier row failed;
        // the other way round, one failure would skip the remaining deletes.
        result = context_.runner->run(defaults, {"delete", row.domain, row.key}, kToolSeconds) && result;
    }
    return completedIf(result);
}

// Splits each list into orphaned rules and the rest, and asks the search to remove the orphaned
// ones. No search or no engine means unavailable, while unreadable rules or mount points end the
// task as completed with nothing changed.
OptimizerTaskOutcome OptimizerSettingsRepairs::pruneOrphanedSpotlightRules() const {
    if (!context_.search || context_.search->engine() == platform::DesktopSearch::Engine::none)
        return OptimizerTaskOutcome::unavailable;
    const auto lists = context_.search->folderRules();
    if (!lists) return OptimizerTaskOutcome::completed;  // nothing readable: nothing to do
    // A folder on a volume that is not mounted now looks gone: without the mount table no rule is
    // judged.
    auto mountPoints = MountTable::mounted(context_.procRoot / "self/mountinfo");
    if (!mountPoints) return OptimizerTaskOutcome::completed;
    // Declared volumes join the mounted ones, so a rule on a disk that is merely unmounted now is
    // judged with its mount point known.
    for (auto& point : MountTable::declared(context_.fileSystemTable))
        mountPoints->push_back(std::move(point));
    bool result = true;
    for (const auto& list : *lists) {
        std::vector<std::string> kept, removed;
        for (const auto& rule : list.rules)
            (OptimizerMaintenancePolicy::isOrphanedSearchRule(rule, context_.home, *mountPoints) ? removed
                                                                                                 : kept)
                .push_back(rule);
        if (removed.empty()) continue;
        // The removal comes first in the expression, so a failure in one list does not keep later
        // lists from being handled.
        result = context_.search->removeFolderRules(list.name, removed, kept) && result;
    }
    return completedIf(result);
}

// Completed covers a list that is absent, not a regular file, or not judged broken; skipped means
// a broken one stayed because it is in use or could not be moved.
OptimizerTaskReport OptimizerSettingsRepairs::repairSharedFileLists() const {
    const fs::path& file = context_.sharedFileList;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return completedIf(errno == ENOENT);
    if (!S_ISREG(st.st_mode)) return OptimizerTaskOutcome::completed;  // a link or a folder is left alone
    const auto judgement = judge(file);
    if (judgement.verdict != Verdict::broken) return OptimizerTaskOutcome::completed;
    // Any program of the session may write the list: it stays while one holds it open.
    const auto held = RunningProcessUse(context_.procRoot)
                          .holdsOpen(static_cast<dev_t>(judgement.identity.device),
                                     static_cast<ino_t>(judgement.identity.inode));
    // The match is by device and inode, so it does not depend on the path a process used. An
    // unknown answer counts as held.
    if (held.value_or(true)) return OptimizerTaskOutcome::skipped;
    const auto target = moveJudged(file, judgement, "SharedFileLists");
    if (!target) return OptimizerTaskOutcome::skipped;
    return {OptimizerTaskOutcome::completed, {}, {movedLine(file, *target)}};
}

}  // namespace velmo::optimizer
