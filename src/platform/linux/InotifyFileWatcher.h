#pragma once

#include <memory>

#include "platform/FileWatcher.h"

namespace velmo::platform::linux_impl {

// Watches files through inotify on their folders, read on the main loop (one descriptor for every
// watch). A folder that does not exist yet is waited for at its nearest existing ancestor; a folder
// that is removed or renamed is looked for again at its path. When the kernel's queue overflowed,
// every watch is told. Needs the Qt application object; build and use it on the main thread.
class InotifyFileWatcher : public FileWatcher {
public:
    InotifyFileWatcher();
    ~InotifyFileWatcher() override;
    InotifyFileWatcher(const InotifyFileWatcher&) = delete;
    InotifyFileWatcher& operator=(const InotifyFileWatcher&) = delete;

    // Nothing for a relative path, or when inotify has no room for another watch.
    std::unique_ptr<FileWatch> watchFile(const std::filesystem::path& file, Changed changed) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velmo::platform::linux_impl
