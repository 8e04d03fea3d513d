#include "cleanup/CleanupToolPlaces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <vector>

#include "support/AsciiText.h"
#include "support/PathChecks.h"
#include "support/Utf8Validation.h"

namespace velmo::cleanup {

namespace {

namespace fs = std::filesystem;
using Environment = CleanupToolPlaces::Environment;
using Folder = std::optional<fs::path>;

constexpr std::size_t kConfigurationLimit = 1 << 20;  // a larger file is not read here

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The variable's value; nothing when it is unset.
std::optional<std::string> variable(const Environment& environment, const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

// The variable's value when it holds more than blanks.
std::optional<std::string> setVariable(const Environment& environment, const std::string& name) {
    auto value = variable(environment, name);
    if (!value || trimmed(*value).empty()) return std::nullopt;
    return value;
}

// The home folder the tools expand "~" to: $HOME, which must be absolute.
Folder homeOf(const Environment& environment) {
    const auto home = variable(environment, "HOME");
    if (!home || !home->starts_with('/')) return std::nullopt;
    return fs::path(*home);
}

// A path as the tools take it in their working folder "/", standardized.
fs::path fromRoot(const fs::path& path) { return support::standardizedPath(fs::path("/") / path); }

// "~" and "~/…" expanded to the home folder; another user's "~name" is not followed.
std::optional<std::string> expandedUser(const std::string& text, const fs::path& home) {
    if (!text.starts_with('~')) return text;
    if (text.size() > 1 && text[1] != '/') return std::nullopt;
    std::string base = home.string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + text.substr(1);
}

// The path with its links resolved as far as it exists, as the tools' realpath does.
Folder resolved(const fs::path& path) {
    std::error_code error;
    auto real = fs::weakly_canonical(path, error);
    if (error) return std::nullopt;
    return support::standardizedPath(real);
}

// A configuration file: absent (nothing to read), its text, or nothing known when it cannot be read.
struct FileText {
    bool absent = false;
    std::optional<std::string> text;
};

FileText readFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {errno == ENOENT || errno == ENOTDIR, std::nullopt};
    std::string text;
    char buffer[8192];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > kConfigurationLimit) {
            failed = true;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failed || !support::isValidUtf8(text)) return {};
    return {false, std::move(text)};
}

std::vector<std::string_view> splitLines(std::string_view text, bool skipEmpty) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
        if (!skipEmpty || i > start) lines.push_back(text.substr(start, i - start));
        // "\r\n" ends one line.
        if (!skipEmpty && i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    return lines;
}

// ---- pip: INI files as Python's RawConfigParser reads them ----

// "section.name" of the options of interest, the names as pip normalizes them.
using PipSettings = std::map<std::string, std::string>;

std::string pipName(std::string_view name) {
    std::string normalized = support::asciiLowercased(std::string(name));
    for (char& c : normalized)
        if (c == '_') c = '-';
    if (normalized.starts_with("--")) normalized.erase(0, 2);
    return normalized;
}

bool isCacheOption(const std::string& name) { return name == "cache-dir" || name == "no-cache-dir"; }

// Adds the file's options to the settings; false where the file holds what this reader does not
// follow: a continued value, an option outside a section or without a value, a repeated section or
// option (which the parser refuses), or the cache options in the DEFAULT section.
bool readPipFile(std::string_view text, PipSettings& settings) {
    PipSettings file;
    std::set<std::string> sections;
    std::set<std::string> options;  // "section.name" as written, for repeats
    std::optional<std::string> section;
    for (std::string_view line : splitLines(text, false)) {
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#' || content.front() == ';') continue;
        if (isBlank(line.front())) return false;  // continues a value, or an indented option
        if (content.front() == '[') {
            const std::size_t close = content.rfind(']');
            if (close == std::string_view::npos || close < 2) return false;
            section = std::string(content.substr(1, close - 1));
            if (!sections.insert(*section).second) return false;
            continue;
        }
        if (!section) return false;
        const std::size_t delimiter = content.find_first_of("=:");
        if (delimiter == std::string_view::npos) return false;
        const std::string written =
            support::asciiLowercased(std::string(trimmed(content.substr(0, delimiter))));
        if (written.empty() || !options.insert(*section + "." + written).second) return false;
        const std::string name = pipName(written);
        if (*section == "DEFAULT") {
            if (isCacheOption(name)) return false;
            continue;
        }
        file[*section + "." + name] = std::string(trimmed(content.substr(delimiter + 1)));
    }
    for (auto& [key, value] : file) settings[key] = std::move(value);
    return true;
}

// sys.prefix of the interpreter: the folder above the "bin" folder of its own binary. Nothing for a
// script in its place (a wrapper may start any interpreter) or an interpreter of a virtual
// environment.
Folder pythonPrefix(const fs::path& python) {
    std::error_code error;
    const fs::path real = fs::canonical(python, error);
    if (error || real.parent_path().filename() != "bin") return std::nullopt;
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char magic[4] = {};
    const bool elf = ::read(fd, magic, sizeof magic) == 4 && std::string_view(magic, 4) ==
                                                                 "\x7f"
                                                                 "ELF";
    ::close(fd);
    const fs::path prefix = real.parent_path().parent_path();
    if (!elf || fs::exists(real.parent_path() / "pyvenv.cfg", error) ||
        fs::exists(prefix / "pyvenv.cfg", error))
        return std::nullopt;
    return prefix;
}

// ---- npm and pnpm: npmrc files as the ini module of npm reads them ----

// A setting this reader cannot take as it stands (quoted, escaped, an array, true, false, null):
// nothing, and the tool is asked when it matters.
using NpmSettings = std::map<std::string, std::optional<std::string>>;

// The top-level settings of the file; nothing where a name itself is written in a form not
// followed here.
std::optional<NpmSettings> readNpmrc(std::string_view text) {
    NpmSettings settings;
    bool inSection = false;
    for (std::string_view line : splitLines(text, true)) {
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == ';' || content.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close != std::string_view::npos && trimmed(line.substr(close + 1)).empty()) {
                inSection = true;
                continue;
            }
        }
        const std::size_t equals = line.find('=');
        if (equals == 0) continue;  // no name: the module passes the line over
        if (inSection) continue;
        std::string name(trimmed(line.substr(0, equals)));
        if (name.find_first_of("\"'\\;#$") != std::string::npos) return std::nullopt;
        const bool array = name.size() > 2 && name.ends_with("[]");
        if (array) name.resize(name.size() - 2);
        if (name == "__proto__") continue;
        std::optional<std::string> value;
        if (equals != std::string_view::npos && !array) {
            std::string_view raw = trimmed(line.substr(equals + 1));
            const bool quoted = !raw.empty() && (raw.front() == '"' || raw.front() == '\'');
            if (!quoted && raw.find('\\') == std::string_view::npos) {
                raw = trimmed(raw.substr(0, std::min(raw.find_first_of(";#"), raw.size())));
                if (raw != "true" && raw != "false" && raw != "null") value = std::string(raw);
            }
        }
        settings[name] = std::move(value);
    }
    return settings;
}

// ${NAME} replaced by the variable, left as written when it is unset; ${NAME?} by nothing then.
std::string environmentReplaced(std::string_view text, const Environment& environment) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find("${", at);
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open + 2);
        if (close == std::string_view::npos) break;
        std::string_view name = text.substr(open + 2, close - open - 2);
        const bool optional = name.ends_with('?');
        if (optional) name.remove_suffix(1);
        if (name.empty() || name.find_first_of("${}?") != std::string_view::npos) {
            out.append(text.substr(at, open + 2 - at));
            at = open + 2;
            continue;
        }
        out.append(text.substr(at, open - at));
        if (const auto value = variable(environment, std::string(name)))
            out += *value;
        else if (!optional)
            out.append(text.substr(open, close + 1 - open));
        at = close + 1;
    }
    out.append(text.substr(at));
    return out;
}

// A path setting as npm takes it: variables replaced, "~/" from the home folder, a relative path
// from the working folder "/".
fs::path npmPath(const std::string& value, const Environment& environment, const fs::path& home) {
    const std::string text = environmentReplaced(trimmed(value), environment);
    if (text.starts_with("~/")) return support::standardizedPath(home / text.substr(2));
    return fromRoot(text);
}

// The npm_config_ variables by the names npm gives them ("npm_config_store_dir" is "store-dir"),
// empty ones left out; nothing when two of them name one setting differently.
std::optional<std::map<std::string, std::string>> npmVariables(const Environment& environment) {
    std::map<std::string, std::string> settings;
    constexpr std::string_view kPrefix = "npm_config_";
    for (const auto& [key, value] : environment) {
        if (key.size() <= kPrefix.size() ||
            support::asciiLowercased(key.substr(0, kPrefix.size())) != kPrefix || value.empty())
            continue;
        std::string name = key.substr(kPrefix.size());
        if (!name.starts_with("//")) {
            for (std::size_t i = 1; i < name.size(); ++i)
                if (name[i] == '_') name[i] = '-';
            name = support::asciiLowercased(std::move(name));
        }
        const auto [at, added] = settings.emplace(name, value);
        if (!added && at->second != value) return std::nullopt;
    }
    return settings;
}

// What a setting comes to across the sources in order of precedence: its first plain value, none
// when no source sets it, or nothing known when the deciding source holds a form not followed here.
struct Setting {
    bool known = true;
    std::optional<std::string> value;
};

Setting firstSetting(const std::string& name, std::initializer_list<const NpmSettings*> sources) {
    for (const NpmSettings* source : sources) {
        const auto found = source->find(name);
        if (found == source->end()) continue;
        return {found->second.has_value(), found->second};
    }
    return {};
}

// Reads an npmrc file into settings: an absent file sets nothing; false when it cannot be read.
bool readNpmrcFile(const fs::path& path, NpmSettings& settings) {
    const FileText file = readFile(path);
    if (file.absent) return true;
    if (!file.text) return false;
    auto read = readNpmrc(*file.text);
    if (!read) return false;
    settings = std::move(*read);
    return true;
}

// The first executable of the name on the PATH of the environment, its links resolved.
Folder onPath(const Environment& environment, std::string_view name) {
    const auto path = variable(environment, "PATH");
    if (!path) return std::nullopt;
    std::size_t start = 0;
    while (start <= path->size()) {
        const std::size_t end = std::min(path->find(':', start), path->size());
        const std::string folder = path->substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/') continue;
        const fs::path candidate = fs::path(folder) / name;
        if (!support::isExecutableFile(candidate)) continue;
        std::error_code error;
        auto real = fs::canonical(candidate, error);
        if (error) return std::nullopt;
        return real;
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> CleanupToolPlaces::pipCache(const Environment& environment, const fs::path& python) {
    const Folder home = homeOf(environment);
    if (!home) return std::nullopt;
    PipSettings settings;
    auto readInto = [&](const std::optional<std::string>& path) {
        if (!path) return false;
        const FileText file = readFile(fromRoot(*path));
        return file.absent || (file.text && readPipFile(*file.text, settings));
    };

    const auto configFile = variable(environment, "PIP_CONFIG_FILE");
    if (configFile != "/dev/null") {
        // System-wide, in the order of $XDG_CONFIG_DIRS, then /etc.
        std::string systemFolders = setVariable(environment, "XDG_CONFIG_DIRS").value_or("/etc/xdg");
        std::size_t start = 0;
        while (start <= systemFolders.size()) {
            const std::size_t end = std::min(systemFolders.find(':', start), systemFolders.size());
            const auto folder = expandedUser(systemFolders.substr(start, end - start), *home);
            start = end + 1;
            if (!readInto(folder ? std::optional(*folder + "/pip/pip.conf") : std::nullopt))
                return std::nullopt;
        }
        if (!readInto("/etc/pip.conf")) return std::nullopt;
        // The user's, unless PIP_CONFIG_FILE names a file that exists.
        std::error_code error;
        if (!configFile || configFile->empty() || !fs::exists(fromRoot(*configFile), error)) {
            const std::string userFolder =
                setVariable(environment, "XDG_CONFIG_HOME").value_or(home->string() + "/.config");
            if (!readInto(home->string() + "/.pip/pip.conf") || !readInto(userFolder + "/pip/pip.conf"))
                return std::nullopt;
        }
        const Folder prefix = pythonPrefix(python);
        if (!prefix || !readInto(prefix->string() + "/pip.conf")) return std::nullopt;
        if (configFile && !configFile->empty() && !readInto(*configFile)) return std::nullopt;
    }

    // The environment last: PIP_CACHE_DIR and the like, the name after "PIP_" in any case.
    std::map<std::string, std::set<std::string>> variables;
    for (const auto& [key, value] : environment)
        if (key.starts_with("PIP_") && key.size() > 4) variables[pipName(key.substr(4))].insert(value);
    for (const auto& [name, values] : variables) {
        if (!isCacheOption(name)) continue;
        if (values.size() > 1) return std::nullopt;  // which one pip takes depends on their order
        settings[":env:." + name] = *values.begin();
    }

    std::optional<std::string> cacheFolder;
    for (const char* section : {"global", "cache", ":env:"}) {
        const auto disabled = settings.find(std::string(section) + ".no-cache-dir");
        if (disabled != settings.end() && !disabled->second.empty()) return std::nullopt;
        const auto found = settings.find(std::string(section) + ".cache-dir");
        if (found != settings.end() && !found->second.empty()) cacheFolder = found->second;
    }
    if (!cacheFolder) {
        const auto cacheHome = setVariable(environment, "XDG_CACHE_HOME");
        cacheFolder = (cacheHome ? *cacheHome : home->string() + "/.cache") + "/pip";
    }
    const auto expanded = expandedUser(*cacheFolder, *home);
    if (!expanded) return std::nullopt;
    return resolved(fromRoot(*expanded));
}

std::optional<fs::path> CleanupToolPlaces::npmCache(const Environment& environment, const fs::path& npm) {
    const Folder home = homeOf(environment);
    const auto variables = npmVariables(environment);
    if (!home || !variables) return std::nullopt;
    // Settings that move the files npm reads, or leave out the project's, are followed by npm alone.
    for (const char* name : {"prefix", "globalconfig", "global", "location"})
        if (variables->contains(name)) return std::nullopt;
    if (setVariable(environment, "PREFIX") || setVariable(environment, "DESTDIR")) return std::nullopt;
    NpmSettings fromEnvironment;
    for (const auto& [name, value] : *variables) fromEnvironment[name] = value;

    // npm's own npmrc lies in its package, whose bin/npm-cli.js the executable is.
    std::error_code error;
    const fs::path script = fs::canonical(npm, error);
    if (error || script.filename() != "npm-cli.js" || script.parent_path().filename() != "bin")
        return std::nullopt;
    NpmSettings builtin;
    if (!readNpmrcFile(script.parent_path().parent_path() / "npmrc", builtin)) return std::nullopt;
    // The project's npmrc, in the working folder "/".
    if (!readFile("/.npmrc").absent) return std::nullopt;

    const Setting userFile = firstSetting("userconfig", {&fromEnvironment, &builtin});
    if (!userFile.known) return std::nullopt;
    NpmSettings user;
    if (!readNpmrcFile(userFile.value ? npmPath(*userFile.value, environment, *home) : *home / ".npmrc",
                       user))
        return std::nullopt;

    // The global npmrc: named, or in etc/ of the prefix, by default the folder above node's bin.
    const Setting globalFile = firstSetting("globalconfig", {&user, &builtin});
    const Setting prefix = firstSetting("prefix", {&user, &builtin});
    if (!globalFile.known || !prefix.known) return std::nullopt;
    fs::path globalPath;
    if (globalFile.value) {
        globalPath = npmPath(*globalFile.value, environment, *home);
    } else if (prefix.value) {
        globalPath = npmPath(*prefix.value, environment, *home) / "etc/npmrc";
    } else {
        const Folder node = onPath(environment, "node");
        if (!node) return std::nullopt;
        globalPath = node->parent_path().parent_path() / "etc/npmrc";
    }
    NpmSettings global;
    if (!readNpmrcFile(globalPath, global)) return std::nullopt;

    const Setting cache = firstSetting("cache", {&fromEnvironment, &user, &global, &builtin});
    if (!cache.known) return std::nullopt;
    return cache.value ? npmPath(*cache.value, environment, *home)
                       : support::standardizedPath(*home / ".npm");
}

std::optional<fs::path> CleanupToolPlaces::pnpmStore(const Environment& environment) {
    const Folder home = homeOf(environment);
    const auto variables = npmVariables(environment);
    if (!home || !variables) return std::nullopt;
    for (const char* name : {"userconfig", "globalconfig", "prefix", "global", "location"})
        if (variables->contains(name)) return std::nullopt;
    NpmSettings fromEnvironment;
    for (const auto& [name, value] : *variables) fromEnvironment[name] = value;
    if (!readFile("/.npmrc").absent) return std::nullopt;
    NpmSettings user;
    NpmSettings pnpmRc;
    const std::string configHome =
        setVariable(environment, "XDG_CONFIG_HOME").value_or(home->string() + "/.config");
    if (!readNpmrcFile(*home / ".npmrc", user) || !readNpmrcFile(fromRoot(configHome) / "pnpm/rc", pnpmRc))
        return std::nullopt;
    // Set in both files, the order between them decides; that is pnpm's to tell.
    const Setting inUser = firstSetting("store-dir", {&user});
    const Setting inRc = firstSetting("store-dir", {&pnpmRc});
    if (inUser.value && inRc.value && inUser.value != inRc.value) return std::nullopt;
    const Setting store = firstSetting("store-dir", {&fromEnvironment, &user, &pnpmRc});
    if (!store.known) return std::nullopt;
    if (store.value) return npmPath(*store.value, environment, *home);

    // By default the store lies in pnpm's home, while that is on the disk of the working folder;
    // elsewhere pnpm makes one at the top of that disk.
    const auto pnpmHome = setVariable(environment, "PNPM_HOME");
    const auto dataHome = setVariable(environment, "XDG_DATA_HOME");
    fs::path folder = pnpmHome ? fromRoot(*pnpmHome)
                               : fromRoot(dataHome ? *dataHome : home->string() + "/.local/share") / "pnpm";
    struct stat root {};
    struct stat nearest {};
    fs::path probe = folder;
    while (::stat(probe.c_str(), &nearest) != 0) {
        if (probe == probe.parent_path()) return std::nullopt;
        probe = probe.parent_path();
    }
    if (::stat("/", &root) != 0 || root.st_dev != nearest.st_dev) return std::nullopt;
    return folder / "store";
}

std::optional<fs::path> CleanupToolPlaces::miseCache(const Environment& environment) {
    if (const auto configured = setVariable(environment, "MISE_CACHE_DIR")) return fromRoot(*configured);
    if (const auto cacheHome = setVariable(environment, "XDG_CACHE_HOME"))
        return fromRoot(*cacheHome) / "mise";
    const Folder home = homeOf(environment);
    if (!home) return std::nullopt;
    return support::standardizedPath(*home / ".cache/mise");
}

}  // namespace velmo::cleanup
