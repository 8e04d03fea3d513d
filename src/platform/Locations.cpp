/*
 * Works out the user's base folders, personal folders and temporary folder once, at construction,
 * from a lookup function that stands for the environment. The home folder comes first because the
 * fallbacks hang from it, and the configuration folder must be known before user-dirs.dirs can be
 * read from it. The two factories differ only in the lookup they pass: the process's real
 * variables or a fixed map.
 */
#include "platform/Locations.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <utility>
#include <unistd.h>

namespace velmo::platform {

namespace {

// A variable set to empty text counts as unset, so callers have a single case to handle.
std::optional<std::string> nonEmpty(const Locations::Environment& env, const std::string& name) {
    auto value = env(name);
    if (value && !value->empty()) return value;
    return std::nullopt;
}

// An XDG variable counts only when it holds an absolute path.
Locations::Path xdg(const Locations::Environment& env, const std::string& name,
                    const Locations::Path& fallback) {
    // A relative value is dropped, not resolved against the working folder: XDG_CACHE_HOME=cache
    // gives the fallback.
    if (auto value = nonEmpty(env, name)) {
        Locations::Path p(*value);
        if (p.is_absolute()) return p;
    }
    return fallback;
}

// Both the defaults and the parser run over this table, so a UserDirectory without a row here gets
// no map entry and userDirectory() throws for it.
constexpr std::pair<Locations::UserDirectory, const char*> kUserDirectoryKeys[] = {
    {Locations::UserDirectory::desktop, "XDG_DESKTOP_DIR"},
    {Locations::UserDirectory::documents, "XDG_DOCUMENTS_DIR"},
    {Locations::UserDirectory::download, "XDG_DOWNLOAD_DIR"},
    {Locations::UserDirectory::videos, "XDG_VIDEOS_DIR"},
    {Locations::UserDirectory::music, "XDG_MUSIC_DIR"},
    {Locations::UserDirectory::pictures, "XDG_PICTURES_DIR"},
    {Locations::UserDirectory::publicShare, "XDG_PUBLICSHARE_DIR"},
};

// The value of one user-dirs.dirs line as the shell reads it: a double-quoted text with \", \\, \$
// and \` escapes, or a bare word. Nothing for a form the file does not allow ("$HOME/..." or an
// absolute path are the only ones).
std::optional<Locations::Path> userDirectoryValue(std::string_view raw, const Locations::Path& home) {
    std::string value;
    if (!raw.empty() && raw.front() == '"') {
        std::size_t i = 1;
        for (; i < raw.size() && raw[i] != '"'; ++i) {
            // A backslash before any other character is kept as text: "a\b" stays a\b, while
            // "a\"b" becomes a"b.
            const bool escape = raw[i] == '\\' && i + 1 < raw.size() &&
                                std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos;
            if (escape) ++i;
            value.push_back(raw[i]);
        }
        if (i >= raw.size()) return std::nullopt;  // no closing quote
    } else {
        value = std::string(raw.substr(0, raw.find_first_of(" \t")));
    }
    // The slash is part of the second test, so "$HOMEwork" is refused. Dropping five characters
    // keeps that slash: with home /home/u, "$HOME/Music" becomes /home/u/Music.
    if (value == "$HOME") return home;
    if (value.rfind("$HOME/", 0) == 0) return Locations::Path(home.string() + value.substr(5));
    if (!value.empty() && value.front() == '/') return Locations::Path(value);
    return std::nullopt;
}

std::map<Locations::UserDirectory, Locations::Path> userDirectories(const Locations::Path& home,
                                                                    const Locations::Path& configHome) {
    std::map<Locations::UserDirectory, Locations::Path> folders;
    // Defaults go in first, so a missing file, an absent key or a refused value still leaves every
    // folder in the table with a path.
    for (const auto& [directory, key] : kUserDirectoryKeys)
        folders[directory] = directory == Locations::UserDirectory::desktop ? home / "Desktop" : home;
    std::ifstream in(configHome / "user-dirs.dirs");
    std::string line;
    // Sourced by a shell: a later line overrides an earlier one.
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        const std::string_view text = std::string_view(line).substr(start);
        for (const auto& [directory, key] : kUserDirectoryKeys) {
            // The "=" must follow the key directly, as in shell assignments; comment lines match
            // no prefix and fall through.
            const std::string prefix = std::string(key) + "=";
            if (!text.starts_with(prefix)) continue;
            if (auto value = userDirectoryValue(text.substr(prefix.size()), home))
                folders[directory] = *value;
        }
    }
    return folders;
}

}  // namespace

Locations::Locations(Environment environment) {
    auto homeValue = nonEmpty(environment, "HOME");
    home_ = homeValue ? Path(*homeValue) : Path("/");
    dataHome_ = xdg(environment, "XDG_DATA_HOME", home_ / ".local/share");
    cacheHome_ = xdg(environment, "XDG_CACHE_HOME", home_ / ".cache");
    stateHome_ = xdg(environment, "XDG_STATE_HOME", home_ / ".local/state");
    configHome_ = xdg(environment, "XDG_CONFIG_HOME", home_ / ".config");
    userDirectories_ = userDirectories(home_, configHome_);
    // userTemporary_ is assigned only for an absolute TMPDIR; the /tmp fallback goes into
    // temporary_ alone.
    if (auto tmp = nonEmpty(environment, "TMPDIR"); tmp && Path(*tmp).is_absolute()) {
        temporary_ = *tmp;
        userTemporary_ = Path(*tmp);
    } else {
        temporary_ = "/tmp";
    }
}

Locations::Path Locations::userDirectory(UserDirectory directory) const {
    return userDirectories_.at(directory);
}

Locations Locations::fromProcess() {
    return Locations([](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str())) return std::string(value);
        // The password database is asked only when HOME is unset. An empty HOME is returned as it
        // is, and the constructor then takes "/".
        if (name == "HOME") {
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
        }
        return std::nullopt;
    });
}

Locations Locations::fromMap(std::map<std::string, std::string> variables) {
    // The lambda owns the map, so lookups don't depend on the caller's copy. Nothing falls back to
    // the real environment: without HOME in the map, home is "/".
    return Locations([variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    });
}

}  // namespace velmo::platform
