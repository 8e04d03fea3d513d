#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace velmo::cleanup {

// Depth-first walk below a folder through directory descriptors, in the order the file system lists
// each folder, hidden entries included. Every folder is opened relative to its parent with
// O_NOFOLLOW | O_DIRECTORY and every entry's status is read with fstatat without following a link,
// so a symbolic link is never followed, and the walk does not depend on the path staying the same.
// Each level holds one open folder, so the walk never enters a folder at kDepthLimit.
class CleanupDirectoryWalk {
public:
    enum class Next { descend, skipDescendants, stop };

    static constexpr int kDepthLimit = 256;

    struct Item {
        const std::string& path;    // the folder's path, then "/" and the names below it
        std::string_view name;      // the entry's own name
        const struct stat* status;  // nothing when the status query failed
        int depth;                  // 1 for the folder's own entries
        // A folder on another mount than the walked folder (another device, or a bind mount of
        // the same one).
        bool mountPoint;
    };

    // Called for every entry, a folder before what it holds; the walk enters a folder only when
    // this answers descend (and it lies above kDepthLimit).
    using Visitor = std::function<Next(const Item&)>;
    // Called for a folder below the top one that cannot be opened or read to its end; answers
    // whether the walk goes on.
    using ErrorHandler = std::function<bool(const std::string& path)>;

    // False when the folder itself cannot be opened as a real folder (a link to one is refused);
    // true otherwise, also when the visitor or the error handler stopped the walk.
    static bool walk(const std::filesystem::path& folder, const Visitor& visit, const ErrorHandler& onError);
};

}  // namespace velmo::cleanup
