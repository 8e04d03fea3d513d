#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace velmo::platform {

// A watch of one file; it ends when this handle goes.
class FileWatch {
public:
    virtual ~FileWatch() = default;
};

// Tells when a file changed, so that nobody needs to look at it on a schedule. Main thread only.
class FileWatcher {
public:
    using Changed = std::function<void()>;

    virtual ~FileWatcher() = default;
    // `changed` runs on the main thread soon after the file was written and closed, replaced, renamed
    // away or removed, by any process (this one too), and after its folder was created, replaced or
    // removed; a burst of changes may run it once. Writes to other files of the folder are not news.
    // Nothing when the file's place cannot be watched: then nothing will tell, and the caller looks on a
    // schedule of its own. `changed` may end the watch.
    virtual std::unique_ptr<FileWatch> watchFile(const std::filesystem::path& file, Changed changed) = 0;
};

}  // namespace velmo::platform
