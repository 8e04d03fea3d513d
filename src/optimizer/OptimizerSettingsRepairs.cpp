#include "optimizer/OptimizerSettingsRepairs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "optimizer/OptimizerMaintenancePolicy.h"
#include "optimizer/XmlWellFormedness.h"
#include "support/PropertyList.h"
#include "support/SafeFile.h"
#include "support/Utf8Validation.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;

constexpr double kToolSeconds = 30;
constexpr double kReadSeconds = 20;

// The visible entries of a folder in the file system's order; nothing when it cannot be listed.
std::optional<std::vector<std::string>> listing(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        errno = 0;
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed) return std::nullopt;
    return names;
}

bool hasJudgedExtension(const fs::path& file) {
    return file.extension() == ".plist" || file.extension() == ".xml";
}

std::string trimmedLowercase(const std::string& text) {
    const auto start = text.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n\v\f");
    std::string out = text.substr(start, end - start + 1);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

}  // namespace

OptimizerSettingsRepairs::Context OptimizerSettingsRepairs::contextFor(
    const platform::Locations& locations, std::shared_ptr<const OptimizerProcessRunner> runner,
    std::shared_ptr<const OptimizerRecoveryFolder> recovery,
    std::shared_ptr<const platform::ProcessTable> processes, std::shared_ptr<platform::DesktopSearch> search,
    uid_t userID) {
    Context context;
    context.runner = std::move(runner);
    context.recovery = std::move(recovery);
    context.processes = std::move(processes);
    context.search = std::move(search);
    context.home = locations.home();
    context.preferencesRoot = locations.configHome();
    context.sharedFileList = locations.applicationSupport() / "recently-used.xbel";
    context.userID = userID;
    return context;
}

OptimizerSettingsRepairs::OptimizerSettingsRepairs(Context context) : context_(std::move(context)) {}

OptimizerSettingsRepairs::Verdict OptimizerSettingsRepairs::judge(const fs::path& file) const {
    const auto bytes = support::readFile(file, kLargestJudgedFile);
    if (!bytes) return Verdict::notJudged;
    if (file.extension() == ".plist")
        return support::isMalformedPropertyList(*bytes) ? Verdict::broken : Verdict::fine;
    return isWellFormedXml(*bytes) ? Verdict::fine : Verdict::broken;
}

bool OptimizerSettingsRepairs::ownerRuns(const std::string& owner) const {
    if (!context_.processes) return true;
    const auto running = context_.processes->runningNames({owner});
    return !running || running->contains(owner);  // an unreadable table counts as running
}

OptimizerTaskOutcome OptimizerSettingsRepairs::repairBrokenPreferences() const {
    const fs::path& root = context_.preferencesRoot;
    const auto top = listing(root);
    if (!top) return OptimizerTaskOutcome::skipped;

    // (file, owner) in listing order: the top level's own files, and a sub-folder's files where the
    // sub-folder stands.
    bool result = true;
    std::size_t examined = 0;
    const auto examine = [&](const fs::path& file, const std::string& owner) {
        if (!hasJudgedExtension(file)) return true;
        if (examined == kPreferenceExaminationLimit) return false;
        ++examined;
        if (!OptimizerMaintenancePolicy::isThirdPartyPreference(file, root, context_.userID)) return true;
        if (judge(file) != Verdict::broken) return true;
        if (ownerRuns(owner) || !context_.recovery || !context_.recovery->moveToRecovery(file, "Preferences"))
            result = false;
        return true;
    };

    for (const auto& name : *top) {
        const fs::path entry = root / name;
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {  // a link counts, and is then refused
            if (!examine(entry, entry.stem().string())) return completedIf(result);
        } else if (S_ISDIR(st.st_mode)) {
            const auto children = listing(entry);
            if (!children) continue;  // another program's folder that we may not read
            for (const auto& child : *children)
                if (!examine(entry / child, name)) return completedIf(result);
        }
    }
    return completedIf(result);
}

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
        result = context_.runner->run(defaults, {"delete", row.domain, row.key}, kToolSeconds) && result;
    }
    return completedIf(result);
}

OptimizerTaskOutcome OptimizerSettingsRepairs::pruneOrphanedSpotlightRules() const {
    if (!context_.search || context_.search->engine() == platform::DesktopSearch::Engine::none)
        return OptimizerTaskOutcome::unavailable;
    const auto lists = context_.search->folderRules();
    if (!lists) return OptimizerTaskOutcome::completed;  // nothing readable: nothing to do
    bool result = true;
    for (const auto& list : *lists) {
        std::vector<std::string> kept, removed;
        for (const auto& rule : list.rules)
            (OptimizerMaintenancePolicy::isOrphanedSearchRule(rule, context_.home) ? removed : kept)
                .push_back(rule);
        if (removed.empty()) continue;
        result = context_.search->removeFolderRules(list.name, removed, kept) && result;
    }
    return completedIf(result);
}

OptimizerTaskOutcome OptimizerSettingsRepairs::repairSharedFileLists() const {
    const fs::path& file = context_.sharedFileList;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return completedIf(errno == ENOENT);
    if (!S_ISREG(st.st_mode)) return OptimizerTaskOutcome::completed;  // a link or a folder is left alone
    if (judge(file) != Verdict::broken) return OptimizerTaskOutcome::completed;
    return completedIf(context_.recovery && context_.recovery->moveToRecovery(file, "SharedFileLists"));
}

}  // namespace velmo::optimizer
