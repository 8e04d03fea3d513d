/*
 * Holds the rules for what the optimizer may touch: which folders to repair, which settings files
 * to judge, which indexing rules are stale and which program a user service starts. The folder
 * list feeds the access repair, the one part that changes anything; it works through a single open
 * descriptor per folder, from the ownership check to the undo. The other rules only read file
 * metadata or parsed text, and answer false or nothing when a case is unclear. No state is kept
 * between calls.
 */
#include "optimizer/OptimizerMaintenancePolicy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <string_view>

#include "support/PathChecks.h"
#include "support/UniqueFd.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;
using platform::Locations;

// The path with symbolic links resolved; the standardized path itself when that is not possible
// (a dangling link then stays a link, and opening it without following fails).
std::string resolved(const fs::path& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    return support::standardizedPath(path).string();
}

// Read, write and search for the owner, 0700 in octal.
constexpr mode_t kRequiredBits = S_IRUSR | S_IWUSR | S_IXUSR;

}  // namespace

std::vector<OptimizerMaintenancePolicy::StandardFolder> OptimizerMaintenancePolicy::standardFolders(
    const Locations& locations) {
    const fs::path home = locations.home();
    const std::string homePath = support::standardizedPath(home).string();
    std::vector<StandardFolder> folders{{"Home", home}};
    // Seeding the set with the home folder is what drops a user folder that points at home itself.
    std::set<std::string> seen{homePath};
    const auto add = [&](const fs::path& path) {
        const std::string standardized = support::standardizedPath(path).string();
        if (!seen.insert(standardized).second) return;  // switched off (home) or listed already
        // Below a home of /home/ann, /home/ann/Media/Music is named "Media/Music", while
        // /data/Music keeps its full path.
        const std::string name = support::isStrictlyBelow(standardized, homePath)
                                     ? fs::path(standardized).lexically_relative(homePath).string()
                                     : standardized;
        // The path is stored as it was given; the standardized form serves only for the name and
        // for finding duplicates.
        folders.push_back({name, path});
    };
    using D = Locations::UserDirectory;
    for (const D directory :
         {D::desktop, D::documents, D::download, D::videos, D::music, D::pictures, D::publicShare})
        add(locations.userDirectory(directory));
    // The XDG base folders stand where the settings, support files, caches and logs live.
    add(locations.configHome());
    add(locations.applicationSupport());
    add(locations.caches());
    add(locations.logs());
    return folders;
}

StandardFolderRepairReport OptimizerMaintenancePolicy::repairStandardFolderAccess(
    const Locations& locations, uid_t userID, const FolderChangeHook& afterChange) {
    return repairStandardFolderAccess(locations.home(), standardFolders(locations), userID, afterChange);
}

// Each folder that exists ends in exactly one of three ways: unchanged, repaired or one issue. The
// checked count is therefore the sum of the other two counts and the number of issues. A failure
// on one folder does not stop the rest.
StandardFolderRepairReport OptimizerMaintenancePolicy::repairStandardFolderAccess(
    const fs::path& home, const std::vector<StandardFolder>& folders, uid_t userID,
    const FolderChangeHook& afterChange) {
    StandardFolderRepairReport report;
    const std::string root = resolved(home);
    // The closing slash keeps /home/ann2 from passing as a folder inside /home/ann. A root of "/"
    // already ends in one and must not get a second.
    const std::string prefix = root.ends_with('/') ? root : root + "/";

    for (const auto& [name, path] : folders) {
        struct stat entry {};
        // Looks at the entry itself, so a dangling link still counts as present and is reported
        // later instead of being passed over.
        if (::lstat(path.c_str(), &entry) != 0) continue;  // not there: not counted
        ++report.checkedCount;
        if (!S_ISDIR(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
            report.issues.push_back(name + ": bukan folder");
            continue;
        }
        const std::string target = resolved(path);
        // Compares resolved paths, so a link inside the home folder that leads elsewhere is
        // refused, while one that leads to another place in it is followed.
        if (target != root && !target.starts_with(prefix)) {
            report.issues.push_back(name + ": berada di luar Home");
            continue;
        }
        // The path is already resolved, so a link found at its last step now was put there since;
        // O_NOFOLLOW refuses it. From here on only the descriptor is used, which stays on this
        // folder even if the path is renamed or replaced.
        support::UniqueFd fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            report.issues.push_back(name + ": belum bisa dibuka");
            continue;
        }
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISDIR(opened.st_mode) || opened.st_uid != userID) {
            report.issues.push_back(name + ": kepemilikan tidak sesuai");
            continue;
        }
        // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the permissions,
        // so that both the change and the undo preserve them.
        const mode_t before = opened.st_mode & 07777;
        if ((before & kRequiredBits) == kRequiredBits) {
            ++report.unchangedCount;
            continue;
        }
        // Bits are only added: 0455 becomes 0755, and the rights of group and others stay as they
        // were.
        if (::fchmod(fd.get(), before | kRequiredBits) != 0) {
            report.issues.push_back(name + ": izinnya belum bisa dibenerin");
            continue;
        }
        if (afterChange) afterChange(fd.get());
        // Reads the state back instead of relying on the return value of fchmod; an owner that has
        // changed since also fails the check.
        struct stat verified {};
        if (::fstat(fd.get(), &verified) == 0 && verified.st_uid == userID &&
            (verified.st_mode & kRequiredBits) == kRequiredBits) {
            ++report.repairedCount;
            continue;
        }
        ::fchmod(fd.get(), before);
        report.issues.push_back(name + ": verifikasi gagal; perubahan dibatalkan");
    }
    return report;
}

bool OptimizerMaintenancePolicy::isThirdPartyPreference(const fs::path& file, const fs::path& preferencesRoot,
                                                        uid_t userID) {
    const fs::path standardized = support::standardizedPath(file);
    const fs::path root = support::standardizedPath(preferencesRoot);
    const fs::path parent = standardized.parent_path();
    // With the root /p, /p/a.plist and /p/App/a.plist pass, while /p/App/Sub/a.plist lies too
    // deep.
    if (parent != root && parent.parent_path() != root) return false;
    const auto extension = standardized.extension();
    if (extension != ".plist" && extension != ".xml") return false;
    struct stat st {};
    return ::lstat(standardized.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == userID &&
           st.st_nlink == 1;
}

bool OptimizerMaintenancePolicy::isOrphanedSearchRule(const std::string& rule, const fs::path& home,
                                                      const std::vector<fs::path>& mountPoints) {
    if (rule.empty() || rule.front() != '/') return false;  // aliases and relative forms stay
    const fs::path path(rule);
    // A "." or ".." step could mean another place once links are followed: not judged.
    for (const auto& part : path)
        if (part == "." || part == "..") return false;
    if (!support::isStrictlyBelow(path, home)) return false;
    const fs::path standardized = support::standardizedPath(path);
    // Mount points at or above the home folder are ignored; otherwise a mount at "/" or "/home"
    // would cover every rule and none could be found orphaned.
    for (const auto& point : mountPoints)
        if (support::isStrictlyBelow(point, home) && (standardized == support::standardizedPath(point) ||
                                                      support::isStrictlyBelow(standardized, point)))
            return false;
    struct stat st {};
    // errno is read only after lstat has failed. Any other error, such as a denied search, does
    // not prove that the folder is gone.
    if (::lstat(standardized.c_str(), &st) == 0 || errno != ENOENT) return false;
    struct stat parent {};
    // If /home/ann/a is missing as well, a rule for /home/ann/a/b is kept; only a missing last
    // step counts.
    return ::lstat(standardized.parent_path().c_str(), &parent) == 0;
}

std::optional<std::string> OptimizerMaintenancePolicy::launchAgentProgram(const support::UnitFile& unit,
                                                                          const std::filesystem::path& home) {
    // An empty assignment clears the commands given before it.
    std::optional<std::string> command;
    // Keeps the first command since the last empty assignment: the values "/a", "" and "/b" give
    // "/b".
    for (const auto& value : unit.values("Service", "ExecStart")) {
        if (value.empty())
            command.reset();
        else if (!command)
            command = value;
    }
    if (!command) return std::nullopt;

    std::string_view rest = *command;
    while (!rest.empty() && std::string_view("@-:+!").find(rest.front()) != std::string_view::npos)
        rest.remove_prefix(1);

    // The first word, its quotes and backslash escapes resolved.
    std::string word;
    // Quotes may open and close inside a word, and the pieces join: "/opt/My App"/run --fast gives
    // /opt/My App/run. The first blank outside quotes ends the word.
    char quote = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (quote && c == quote) {
            quote = 0;
            continue;
        }
        if (!quote && (c == ' ' || c == '\t')) break;
        if (!quote && (c == '"' || c == '\'')) {
            quote = c;
            continue;
        }
        // An escaped character is taken literally, apart from n and t, so an escaped blank or
        // quote does not end the word or the quoting. A backslash at the very end has nothing to
        // escape and stays.
        if (c == '\\' && i + 1 < rest.size()) {
            c = rest[++i];
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
        }
        word += c;
    }
    // A quote that is never closed leaves the end of the word unknown.
    if (quote) return std::nullopt;

    // Specifiers are expanded after the word has been split off, so a blank in the home path
    // cannot cut the program short. "%h/bin/tool" becomes "/home/ann/bin/tool", and "%%" becomes a
    // single "%".
    std::string program;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            program += word[i];
            continue;
        }
        if (i + 1 == word.size()) return std::nullopt;
        const char specifier = word[++i];
        if (specifier == 'h')
            program += home.string();
        else if (specifier == '%')
            program += '%';
        else
            return std::nullopt;  // known only to the service manager
    }
    // Checked after the expansion, since a word that starts with "%h" becomes absolute only then.
    if (program.empty() || program.front() != '/') return std::nullopt;
    return program;
}

}  // namespace velmo::optimizer
