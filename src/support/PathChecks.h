#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmo::support {

// Lexical clean-up of a path: "." and ".." components, repeated separators and a trailing separator
// are removed; symbolic links are not resolved. "/a/./b/../c/" becomes "/a/c".
std::filesystem::path standardizedPath(const std::filesystem::path& path);

// The components of the standardized path; for an absolute path the first one is "/" itself.
std::vector<std::string> pathComponents(const std::filesystem::path& path);

// Whether the candidate lies strictly below the base: both standardized, the paths differ and the
// candidate continues the base's path with a separator (so ".../CachesOld" is not below
// ".../Caches").
bool isStrictlyBelow(const std::filesystem::path& candidate, const std::filesystem::path& base);

// The no-symbolic-link walk: true when the target lies at or below the base (compared component by
// component after standardizing both), the base is a real directory (a link to one does not count)
// and every step from the base down to the target exists and is no symbolic link. Each step is
// queried afresh with lstat, so the answer describes the file system at the moment of the call.
bool hasNoSymbolicLink(const std::filesystem::path& base, const std::filesystem::path& target);

// Whether the path names a regular file (a symbolic link to one counts) that this process may
// execute.
bool isExecutableFile(const std::filesystem::path& path);

}  // namespace velmo::support
