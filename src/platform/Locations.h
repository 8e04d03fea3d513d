#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace velmo::platform {

// The program's own places, mapped onto the XDG base directories. Paths that describe other
// programs' files are not mapped: they stay relative to home().
class Locations {
public:
    // The user folders of user-dirs.dirs that the system looks at.
    enum class UserDirectory { desktop, documents, download, videos, music, pictures, publicShare };

    using Path = std::filesystem::path;
    using Environment = std::function<std::optional<std::string>(const std::string&)>;

    // Reads HOME, the XDG variables, TMPDIR and the user's desktop folder from the given source.
    explicit Locations(Environment environment);
    // The current process's environment; HOME falls back to the user database.
    static Locations fromProcess();
    // A fixed environment, for tests.
    static Locations fromMap(std::map<std::string, std::string> variables);

    Path home() const { return home_; }
    Path applicationSupport() const { return dataHome_; }      // $XDG_DATA_HOME
    Path caches() const { return cacheHome_; }                 // $XDG_CACHE_HOME
    Path logs() const { return stateHome_; }                   // $XDG_STATE_HOME
    Path preferences() const { return configHome_ / "velmo"; }  // defaults domains
    Path groupContainer() const { return configHome_ / "velmo"; }
    Path configHome() const { return configHome_; }           // $XDG_CONFIG_HOME
    Path desktop() const { return userDirectory(UserDirectory::desktop); }
    // The folder as xdg-user-dir resolves it: the last XDG_<NAME>_DIR line of user-dirs.dirs in the
    // form "$HOME/..." or an absolute path; else ~/Desktop for the desktop and the home folder
    // itself (the folder is switched off) for the others.
    Path userDirectory(UserDirectory directory) const;
    Path trash() const { return dataHome_ / "Trash"; }          // freedesktop Trash
    // The user's own applications; updates are installed there, nothing outside home.
    Path applications() const { return home_ / "Applications"; }
    Path temporary() const { return temporary_; }
    // $TMPDIR when it is set, else nothing: a shared /tmp is not the user's own.
    std::optional<Path> userTemporary() const { return userTemporary_; }

    // The program's log folder ("Library/Logs/Velmo").
    Path programLogs() const { return logs() / "Velmo"; }

private:
    Path home_, dataHome_, cacheHome_, stateHome_, configHome_, temporary_;
    std::map<UserDirectory, Path> userDirectories_;
    std::optional<Path> userTemporary_;
};

}  // namespace velmo::platform
