/*
 * Turns a simulated change of a path into main-loop tasks, one per matching watch. The watcher
 * owns the table of callbacks; watches and posted tasks hold it weakly, so either may outlive the
 * watcher. Destroying a watch erases its entry, and a task looks the entry up again by id when it
 * runs.
 */
#include "platform/sim/SimFileWatcher.h"

namespace velmo::platform::sim {

struct SimFileWatcher::State {
    mutable std::mutex mutex;
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, std::pair<std::filesystem::path, std::shared_ptr<const Changed>>> watches;
};

namespace {

class SimFileWatch : public FileWatch {
public:
    SimFileWatch(std::weak_ptr<SimFileWatcher::State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    ~SimFileWatch() override {
        if (const auto state = state_.lock()) {
            std::lock_guard lock(state->mutex);
            state->watches.erase(id_);
        }
    }

private:
    std::weak_ptr<SimFileWatcher::State> state_;
    std::uint64_t id_;
};

}  // namespace

SimFileWatcher::SimFileWatcher(std::shared_ptr<MainLoop> mainLoop)
    : mainLoop_(std::move(mainLoop)), state_(std::make_shared<State>()) {}

std::unique_ptr<FileWatch> SimFileWatcher::watchFile(const std::filesystem::path& file, Changed changed) {
    if (unavailable) return nullptr;
    std::lock_guard lock(state_->mutex);
    // Ids are not reused, so a task left over from an ended watch cannot reach a newer one.
    const auto id = state_->nextID++;
    // Normalising is purely textual: "/a/./b" matches "/a/b", but symbolic links are not resolved.
    state_->watches[id] = {file.lexically_normal(), std::make_shared<const Changed>(std::move(changed))};
    return std::make_unique<SimFileWatch>(state_, id);
}

void SimFileWatcher::simulateChange(const std::filesystem::path& file) {
    const auto path = file.lexically_normal();
    // Held while posting, so post() must queue the task and not run it here: the task locks the
    // same mutex.
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, watch] : state_->watches) {
        if (watch.first != path) continue;
        // A watch ended before the loop runs hears nothing.
        mainLoop_->post([weak = std::weak_ptr<State>(state_), id = id] {
            std::shared_ptr<const Changed> changed;
            if (const auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                if (const auto found = state->watches.find(id); found != state->watches.end())
                    changed = found->second.second;
            }
            // Called after the lock is released, so the callback may end its own watch or add
            // another without deadlock.
            if (changed && *changed) (*changed)();
        });
    }
}

std::size_t SimFileWatcher::watchCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->watches.size();
}

}  // namespace velmo::platform::sim
