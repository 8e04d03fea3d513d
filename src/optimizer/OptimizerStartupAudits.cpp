#include "optimizer/OptimizerStartupAudits.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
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
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > suffix.size() && name.ends_with(suffix)) out.push_back(folder / name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    return out;
}

// An entry's text. An entry may be a symbolic link, kept in a folder of dotfiles: it is read through
// the link while the link leads to a file within the home folder, and refused when it leaves it.
std::optional<std::string> readEntry(const fs::path& file, const fs::path& home, std::size_t maxBytes) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) return support::readFile(file, maxBytes);
    char target[PATH_MAX];
    char ownHome[PATH_MAX];
    if (!::realpath(file.c_str(), target) || !::realpath(home.c_str(), ownHome)) return std::nullopt;
    if (!support::isStrictlyBelow(target, ownHome)) return std::nullopt;
    return support::readFile(target, maxBytes);
}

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

OptimizerStartupAudits::OptimizerStartupAudits(Context context) : context_(std::move(context)) {
    if (!context_.isMountPoint) context_.isMountPoint = &OptimizerStartupAudits::isMountPoint;
}

bool OptimizerStartupAudits::isMountPoint(const fs::path& folder) {
    const auto points = MountTable::mounted();
    if (!points) return true;  // a table that cannot be read counts as mounted
    return std::find(points->begin(), points->end(), support::standardizedPath(folder)) != points->end();
}

bool OptimizerStartupAudits::isOnDetachedVolume(const fs::path& program) const {
    const auto components = support::pathComponents(program);
    for (const auto& root : context_.removableMediaRoots) {
        const auto rootComponents = support::pathComponents(root);
        if (components.size() < rootComponents.size() + 2) continue;
        if (!std::equal(rootComponents.begin(), rootComponents.end(), components.begin())) continue;
        fs::path volume = support::standardizedPath(root);
        volume /= components[rootComponents.size()];
        volume /= components[rootComponents.size() + 1];
        return !context_.isMountPoint(volume);
    }
    return false;
}

bool OptimizerStartupAudits::isInstalled(const std::string& program) const {
    if (program.find('/') != std::string::npos) return support::isExecutableFile(program);
    std::string_view rest = context_.searchPath;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && support::isExecutableFile(fs::path(folder) / program)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

OptimizerTaskOutcome OptimizerStartupAudits::auditLoginItems() const {
    const auto entries = childrenEndingIn(context_.configHome / "autostart", ".desktop");
    if (!entries) return completedIf(errno == ENOENT);
    for (const auto& file : *entries) {
        const auto text = readEntry(file, context_.home, kLargestEntry);
        if (!text) return OptimizerTaskOutcome::skipped;
        const auto entry = support::DesktopEntry::parse(*text);
        if (!entry) return OptimizerTaskOutcome::skipped;

        // Entries the session never starts.
        if (entry->boolean("Hidden") == true) continue;
        if (entry->boolean("X-GNOME-Autostart-enabled") == false) continue;
        if (const auto tryExec = entry->value("TryExec"); tryExec && !isInstalled(*tryExec)) continue;

        if (!entry->value("Exec")) continue;  // nothing to start, nothing to verify
        const auto arguments = entry->execArguments();
        if (!arguments) return OptimizerTaskOutcome::skipped;
        if (arguments->empty()) continue;
        const std::string& program = arguments->front();
        if (program.empty() || program.front() != '/') continue;  // found through $PATH: not examined
        if (isOnDetachedVolume(program)) continue;
        if (!exists(program)) return OptimizerTaskOutcome::skipped;
    }
    return OptimizerTaskOutcome::completed;
}

OptimizerTaskOutcome OptimizerStartupAudits::auditLaunchAgents() const {
    const auto units = childrenEndingIn(context_.configHome / "systemd/user", ".service");
    if (!units) return OptimizerTaskOutcome::completed;
    for (const auto& file : *units) {
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(file, error)) &&
            fs::read_symlink(file, error) == fs::path("/dev/null"))
            continue;  // masked
        const auto text = readEntry(file, context_.home, kLargestEntry);
        if (!text) return OptimizerTaskOutcome::skipped;
        const auto unit = support::UnitFile::parse(*text);
        if (!unit) return OptimizerTaskOutcome::skipped;
        const auto program = OptimizerMaintenancePolicy::launchAgentProgram(*unit, context_.home);
        if (!program) continue;
        if (isOnDetachedVolume(*program)) continue;
        if (!exists(*program)) return OptimizerTaskOutcome::skipped;
    }
    return OptimizerTaskOutcome::completed;
}

}  // namespace velmo::optimizer
