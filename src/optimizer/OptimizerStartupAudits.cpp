#include "optimizer/OptimizerStartupAudits.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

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

bool exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The mount table writes blanks, tabs, newlines and backslashes as three octal digits ("\040").
std::string unescapedMountPath(std::string_view text) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) && isOctal(text[i + 2]) &&
            isOctal(text[i + 3])) {
            out +=
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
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
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return true;
    const std::string wanted = support::standardizedPath(folder).string();
    std::string line;
    while (std::getline(table, line)) {
        // ID, parent ID, major:minor, root, mount point, ...
        std::istringstream fields(line);
        std::string field;
        int read = 0;
        while (read < 5 && fields >> field) ++read;
        if (read == 5 && unescapedMountPath(field) == wanted) return true;
    }
    return !table.eof();  // a read that broke off counts as mounted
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
        const auto text = support::readFile(file, kLargestEntry);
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
        const auto text = support::readFile(file, kLargestEntry);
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
