#include "platform/Locations.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace velmo::platform {

namespace {

std::optional<std::string> nonEmpty(const Locations::Environment& env, const std::string& name) {
    auto value = env(name);
    if (value && !value->empty()) return value;
    return std::nullopt;
}

// An XDG variable counts only when it holds an absolute path.
Locations::Path xdg(const Locations::Environment& env, const std::string& name,
                    const Locations::Path& fallback) {
    if (auto value = nonEmpty(env, name)) {
        Locations::Path p(*value);
        if (p.is_absolute()) return p;
    }
    return fallback;
}

// XDG_DESKTOP_DIR from user-dirs.dirs ("$HOME/Desktop" style values), else ~/Desktop.
Locations::Path desktopFolder(const Locations::Path& home, const Locations::Path& configHome) {
    std::ifstream in(configHome / "user-dirs.dirs");
    std::string line;
    const std::string prefix = "XDG_DESKTOP_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) return home.string() + value.substr(5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return home / "Desktop";
}

}  // namespace

Locations::Locations(Environment environment) {
    auto homeValue = nonEmpty(environment, "HOME");
    home_ = homeValue ? Path(*homeValue) : Path("/");
    dataHome_ = xdg(environment, "XDG_DATA_HOME", home_ / ".local/share");
    cacheHome_ = xdg(environment, "XDG_CACHE_HOME", home_ / ".cache");
    stateHome_ = xdg(environment, "XDG_STATE_HOME", home_ / ".local/state");
    configHome_ = xdg(environment, "XDG_CONFIG_HOME", home_ / ".config");
    desktop_ = desktopFolder(home_, configHome_);
    if (auto tmp = nonEmpty(environment, "TMPDIR"); tmp && Path(*tmp).is_absolute()) {
        temporary_ = *tmp;
        userTemporary_ = Path(*tmp);
    } else {
        temporary_ = "/tmp";
    }
}

Locations Locations::fromProcess() {
    return Locations([](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str())) return std::string(value);
        if (name == "HOME") {
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
        }
        return std::nullopt;
    });
}

Locations Locations::fromMap(std::map<std::string, std::string> variables) {
    return Locations([variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    });
}

}  // namespace velmo::platform
