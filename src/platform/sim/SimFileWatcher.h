#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/FileWatcher.h"
#include "platform/MainLoop.h"

namespace velmo::platform::sim {

// Watches that the test (or a simulated store) fires by path. A change is delivered as a task on the
// main loop, as the real watcher's news comes from the loop.
class SimFileWatcher : public FileWatcher {
public:
    explicit SimFileWatcher(std::shared_ptr<MainLoop> mainLoop);

    std::unique_ptr<FileWatch> watchFile(const std::filesystem::path& file, Changed changed) override;

    // Test side.
    // Some process changed the file: every watch of it is told once the loop runs. Any thread.
    void simulateChange(const std::filesystem::path& file);
    // The files watched now, one entry per watch.
    std::size_t watchCount() const;
    // Watches cannot be made, as where the system has no room for another.
    bool unavailable = false;

    struct State;

private:
    std::shared_ptr<MainLoop> mainLoop_;
    std::shared_ptr<State> state_;
};

}  // namespace velmo::platform::sim
