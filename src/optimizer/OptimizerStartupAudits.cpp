/*
 * Checks that the programs named by the user's autostart entries and service units still exist,
 * and only reports, changing nothing. Both audits list a folder with childrenEndingIn() and give
 * judgedEach() a function that reads an entry through readEntry(), parses it and finds its
 * program. That function returns a text for a problem and nothing for an entry in order or not to
 * be judged. Programs on removable volumes that are not mounted are not reported as missing.
 */
#include "optimizer/OptimizerStartupAudits.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>

#include "optimizer/MountTable.h"
#include "optimizer/OptimizerMaintenancePolicy.h"
#include "support/DesktopEntry.h"
#include "support/PathChecks.h"
#include "support/SafeFile.h"
#include "support/UnitFile.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;

// The entries of a folder whose names end in the suffix, hidden ones included, in the file
// system's order; nothing when it cannot be listed (errno tells why).
std::optional<std::vector<fs::path>> childrenEndingIn(const fs::path& folder, std::string_view suffix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<fs::path> out;
    // Cleared before each readdir, whose null result means an error only when errno is set;
    // building the path may set it as well.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // The strict size test leaves out a file named just ".desktop", which has no name before
        // the suffix.
        if (name.size() > suffix.size() && name.ends_with(suffix)) out.push_back(folder / name);
        errno = 0;
    }
    // Saved because closedir may change errno, and put back below for auditLoginItems(), which
    // tells a missing folder from an unreadable one by it.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    return out;
}

// An entry's text, or why it cannot be had. An entry may be a symbolic link, kept in a folder of
// dotfiles: it is read through the link while the link leads to a file within the home folder, and
// refused when it leaves it.
struct EntryText {
    std::optional<std::string> text;
    std::string problem;
};

// Sets either text or problem. A plain file is read directly; a link is resolved first, and only
// its final target is judged and read.
EntryText readEntry(const fs::path& file, const fs::path& home, std::size_t maxBytes) {
    const auto read = [&](const fs::path& from) -> EntryText {
        if (auto text = support::readFile(from, maxBytes)) return {std::move(text), {}};
        return {std::nullopt, "nggak bisa dibaca"};
    };
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return {std::nullopt, "nggak bisa dibaca"};
    if (!S_ISLNK(st.st_mode)) return read(file);
    char target[PATH_MAX];
    char ownHome[PATH_MAX];
    if (!::realpath(file.c_str(), target)) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {std::nullopt, "link-nya ngarah ke file yang nggak ada"};
        return {std::nullopt, "nggak bisa dibaca"};
    }
    // Home is resolved too, since it may itself be reached through a link; comparing a resolved
    // target with an unresolved home would then refuse files that lie within it.
    if (!::realpath(home.c_str(), ownHome) || !support::isStrictlyBelow(target, ownHome))
        return {std::nullopt, "link-nya ngarah ke luar folder Home"};
    // Reads the resolved path, the one that was just found to lie within the home folder, rather
    // than following the link again.
    return read(target);
}

// Every entry judged, none left out for another's sake: completed when none has a problem, else
// skipped naming each one ("name: problem") in listing order.
OptimizerTaskReport judgedEach(const std::vector<fs::path>& files,
                               const std::function<std::optional<std::string>(const fs::path&)>& problemOf) {
    std::vector<std::string> problems;
    for (const auto& file : files)
        if (auto problem = problemOf(file)) problems.push_back(file.filename().string() + ": " + *problem);
    if (problems.empty()) return OptimizerTaskOutcome::completed;
    return {OptimizerTaskOutcome::skipped, joinedReasons(problems)};
}

std::string missingProgram(const std::string& program) { return "programnya nggak ada: " + program; }

// Follows links, so a link to a missing program counts as missing. Only presence matters here, not
// the right to execute, and a failed stat of any kind gives false.
bool exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

OptimizerStartupAudits::Context OptimizerStartupAudits::contextFor(const platform::Locations& locations,
                                                                   std::string searchPath) {
    Context context;
    context.home = locations.home();
    context.configHome = locations.configHome();
    context.searchPath = std::move(searchPath);
    return context;
}

// Fills in the real mount check when the context brings none, so isOnDetachedVolume() can call it
// without testing for an empty function.
OptimizerStartupAudits::OptimizerStartupAudits(Context context) : context_(std::move(context)) {
    if (!context_.isMountPoint) context_.isMountPoint = &OptimizerStartupAudits::isMountPoint;
}

bool OptimizerStartupAudits::isMountPoint(const fs::path& folder) {
    const auto points = MountTable::mounted();
    if (!points) return true;  // a table that cannot be read counts as mounted
    // Whole paths are compared, so a folder inside a mounted volume is not itself a mount point.
    return std::find(points->begin(), points->end(), support::standardizedPath(folder)) != points->end();
}

// True when the program lies below a removable-media root on a volume that is not mounted now. The
// volume is taken to be two levels below the root: with a root of "/run/media",
// "/run/media/u/DISK/bin/app" leads to a check of "/run/media/u/DISK". The first root that matches
// decides.
bool OptimizerStartupAudits::isOnDetachedVolume(const fs::path& program) const {
    const auto components = support::pathComponents(program);
    for (const auto& root : context_.removableMediaRoots) {
        const auto rootComponents = support::pathComponents(root);
        // Without two components below the root there is no volume to name; the test also keeps
        // the comparison and the indexing below within range.
        if (components.size() < rootComponents.size() + 2) continue;
        if (!std::equal(rootComponents.begin(), rootComponents.end(), components.begin())) continue;
        fs::path volume = support::standardizedPath(root);
        volume /= components[rootComponents.size()];
        volume /= components[rootComponents.size() + 1];
        return !context_.isMountPoint(volume);
    }
    return false;
}

// A name with a slash is checked as a path; a bare name is looked up in the folders of searchPath,
// in order.
bool OptimizerStartupAudits::isInstalled(const std::string& program) const {
    if (program.find('/') != std::string::npos) return support::isExecutableFile(program);
    std::string_view rest = context_.searchPath;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // Empty parts are passed over: "/usr/bin::/bin" searches two folders and never the current
        // one.
        if (!folder.empty() && support::isExecutableFile(fs::path(folder) / program)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// Reports each autostart entry that cannot be read or parsed, or whose absolute program is gone.
// Entries that are switched off are passed over before Exec is looked at, so a leftover command in
// them raises no problem.
OptimizerTaskReport OptimizerStartupAudits::auditLoginItems() const {
    const fs::path folder = context_.configHome / "autostart";
    const auto entries = childrenEndingIn(folder, ".desktop");
    if (!entries) {
        // No autostart folder means no entries to check. errno still belongs to the failed listing
        // here, so it must be read before other calls.
        if (errno == ENOENT) return OptimizerTaskOutcome::completed;
        return {OptimizerTaskOutcome::skipped,
                "Folder " + shownPath(folder, context_.home) + " nggak bisa dibaca."};
    }
    return judgedEach(*entries, [this](const fs::path& file) -> std::optional<std::string> {
        const auto read = readEntry(file, context_.home, kLargestEntry);
        if (!read.text) return read.problem;
        const auto entry = support::DesktopEntry::parse(*read.text);
        if (!entry) return "bukan desktop entry yang bener";

        // Entries the session never starts.
        if (entry->boolean("Hidden") == true) return std::nullopt;
        if (entry->boolean("X-GNOME-Autostart-enabled") == false) return std::nullopt;
        // A TryExec program that is not installed is a reason for the session to pass the entry
        // over, not a broken entry.
        if (const auto tryExec = entry->value("TryExec"); tryExec && !isInstalled(*tryExec))
            return std::nullopt;

        if (!entry->value("Exec")) return std::nullopt;  // nothing to start, nothing to verify
        // No value means that the command could not be parsed, which is a problem; an empty list
        // merely leaves nothing to check.
        const auto arguments = entry->execArguments();
        if (!arguments) return "perintah Exec-nya nggak kebaca";
        if (arguments->empty()) return std::nullopt;
        const std::string& program = arguments->front();
        if (program.empty() || program.front() != '/') return std::nullopt;  // found through $PATH
        // The volume is asked first, since a program on an unmounted disk also looks missing.
        if (isOnDetachedVolume(program) || exists(program)) return std::nullopt;
        return missingProgram(program);
    });
}

// Does for user service units what auditLoginItems() does for autostart entries, with the program
// picked by the maintenance policy. A folder that cannot be listed, for whatever reason, counts as
// completed.
OptimizerTaskReport OptimizerStartupAudits::auditLaunchAgents() const {
    const auto units = childrenEndingIn(context_.configHome / "systemd/user", ".service");
    if (!units) return OptimizerTaskOutcome::completed;
    return judgedEach(*units, [this](const fs::path& file) -> std::optional<std::string> {
        std::error_code error;
        // This must come before readEntry(), which would report the link for leading out of the
        // home folder. The error_code forms do not throw; if they fail, the test is false and
        // readEntry() gets to judge the file.
        if (fs::is_symlink(fs::symlink_status(file, error)) &&
            fs::read_symlink(file, error) == fs::path("/dev/null"))
            return std::nullopt;  // masked
        const auto read = readEntry(file, context_.home, kLargestEntry);
        if (!read.text) return read.problem;
        const auto unit = support::UnitFile::parse(*read.text);
        if (!unit) return "bukan unit file yang bener";
        const auto program = OptimizerMaintenancePolicy::launchAgentProgram(*unit, context_.home);
        // A unit for which the policy names no program is left unjudged and raises no problem.
        if (!program || isOnDetachedVolume(*program) || exists(*program)) return std::nullopt;
        return missingProgram(*program);
    });
}

}  // namespace velmo::optimizer
