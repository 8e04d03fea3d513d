#include "platform/linux/InotifyFileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform::linux_impl {

namespace fs = std::filesystem;

namespace {

// What a watched folder reports: its entries written, replaced, removed or (for the folders on the way
// to one that does not exist yet) created, and its own end.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kFileChanged = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
constexpr std::uint32_t kFolderAppeared = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

}  // namespace

struct InotifyFileWatcher::State {
    struct Watch {
        fs::path file;
        std::shared_ptr<const Changed> changed;
        int descriptor = -1;  // the folder watched now, or none
        fs::path folder;
        // The entry of that folder that matters: the file's name, or the next folder on the way to it.
        std::string awaited;
    };

    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<int, int> users;  // the watches on each watch descriptor
    std::map<std::uint64_t, Watch> watches;
    std::uint64_t nextID = 1;

    ~State() {
        notifier.reset();
        if (fd >= 0) ::close(fd);
    }

    // Watches the file's folder, or the nearest ancestor that exists. False when none could be watched.
    bool arm(Watch& watch) {
        fs::path folder = watch.file.parent_path();
        std::string awaited = watch.file.filename().string();
        for (;;) {
            const int descriptor = ::inotify_add_watch(fd, folder.c_str(), kFolderEvents);
            if (descriptor >= 0) {
                ++users[descriptor];
                watch.descriptor = descriptor;
                watch.folder = folder;
                watch.awaited = std::move(awaited);
                return true;
            }
            if ((errno != ENOENT && errno != ENOTDIR) || folder == folder.parent_path()) return false;
            awaited = folder.filename().string();
            folder = folder.parent_path();
        }
    }

    void disarm(Watch& watch) {
        if (watch.descriptor < 0) return;
        const auto found = users.find(watch.descriptor);
        if (found != users.end() && --found->second == 0) {
            ::inotify_rm_watch(fd, watch.descriptor);  // gone already when the folder went
            users.erase(found);
        }
        watch.descriptor = -1;
    }

    void remove(std::uint64_t id) {
        const auto found = watches.find(id);
        if (found == watches.end()) return;
        disarm(found->second);
        watches.erase(found);
    }

    void readEvents() {
        std::set<std::uint64_t> told;
        std::set<std::uint64_t> moved;  // to be watched afresh at their paths
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) break;  // all read (EAGAIN)
            for (const char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost: whatever they were, everyone looks again.
                    for (const auto& [id, watch] : watches) told.insert(id);
                    continue;
                }
                // The name is padded with NULs.
                const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
                for (const auto& [id, watch] : watches) {
                    if (watch.descriptor != event->wd) continue;
                    if (event->mask & kFolderGone) {
                        moved.insert(id);
                        told.insert(id);
                    } else if (name != watch.awaited) {
                        continue;
                    } else if (watch.folder == watch.file.parent_path()) {
                        if (event->mask & kFileChanged) told.insert(id);
                    } else if (event->mask & kFolderAppeared) {
                        // A folder on the way appeared, perhaps with the file in it already.
                        moved.insert(id);
                        told.insert(id);
                    }
                }
            }
        }
        for (const auto id : moved) {
            const auto found = watches.find(id);
            if (found == watches.end()) continue;
            disarm(found->second);
            arm(found->second);  // without room for it, this watch hears no more
        }
        std::vector<std::pair<std::uint64_t, std::shared_ptr<const Changed>>> calls;
        for (const auto id : told)
            if (const auto found = watches.find(id); found != watches.end())
                calls.emplace_back(id, found->second.changed);
        for (const auto& [id, changed] : calls) {
            // An earlier call may have ended this watch.
            if (!watches.contains(id)) continue;
            if (*changed) (*changed)();
        }
    }
};

namespace {

class InotifyFileWatch : public FileWatch {
public:
    InotifyFileWatch(std::weak_ptr<InotifyFileWatcher::State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    ~InotifyFileWatch() override {
        if (const auto state = state_.lock()) state->remove(id_);
    }

private:
    std::weak_ptr<InotifyFileWatcher::State> state_;
    std::uint64_t id_;
};

}  // namespace

InotifyFileWatcher::InotifyFileWatcher() : state_(std::make_shared<State>()) {
    if (!QCoreApplication::instance()) return;  // no loop to read it on
    state_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state_->fd < 0) return;
    state_->notifier = std::make_unique<QSocketNotifier>(state_->fd, QSocketNotifier::Read);
    QObject::connect(state_->notifier.get(), &QSocketNotifier::activated,
                     [weak = std::weak_ptr<State>(state_)] {
                         if (const auto state = weak.lock()) state->readEvents();
                     });
}

InotifyFileWatcher::~InotifyFileWatcher() = default;

std::unique_ptr<FileWatch> InotifyFileWatcher::watchFile(const fs::path& file, Changed changed) {
    if (state_->fd < 0 || !file.is_absolute() || !file.has_filename()) return nullptr;
    State::Watch watch;
    watch.file = file.lexically_normal();
    watch.changed = std::make_shared<const Changed>(std::move(changed));
    if (!state_->arm(watch)) return nullptr;
    const auto id = state_->nextID++;
    state_->watches.emplace(id, std::move(watch));
    return std::make_unique<InotifyFileWatch>(state_, id);
}

}  // namespace velmo::platform::linux_impl
