#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace velmo::cleanup {

// Where a package manager keeps its cache, read from its environment and its own configuration
// files the way the tool itself reads them, so that it need not be started to tell (Python's
// start-up alone, for pip, costs more than walking a large home). The environment is the one the
// tool would be started with, and its working folder is "/". Each reader answers the folder as the
// tool would (absolute, not checked), or nothing where the configuration holds what the reader does
// not follow: a form of a file it does not read, a file it cannot read, a setting that moves the
// files the tool reads or disables its cache. Then only the tool itself can tell.
struct CleanupToolPlaces {
    using Environment = std::map<std::string, std::string>;

    // pip as the given python3 runs it: PIP_CACHE_DIR, then cache-dir of the [cache] and [global]
    // sections of its pip.conf files (system, user, the interpreter's prefix, PIP_CONFIG_FILE), else
    // $XDG_CACHE_HOME/pip; links resolved.
    static std::optional<std::filesystem::path> pipCache(const Environment& environment,
                                                         const std::filesystem::path& python);
    // npm as the given executable runs it: npm_config_cache, then cache of its npmrc files (the
    // user's ~/.npmrc, the global one, npm's own), else ~/.npm.
    static std::optional<std::filesystem::path> npmCache(const Environment& environment,
                                                         const std::filesystem::path& npm);
    // pnpm: npm_config_store_dir, then store-dir of pnpm's rc and the user's ~/.npmrc, else the store
    // in pnpm's home ($PNPM_HOME, else $XDG_DATA_HOME/pnpm) while that lies on the disk of "/".
    static std::optional<std::filesystem::path> pnpmStore(const Environment& environment);
    // mise: MISE_CACHE_DIR, else $XDG_CACHE_HOME/mise.
    static std::optional<std::filesystem::path> miseCache(const Environment& environment);
};

}  // namespace velmo::cleanup
