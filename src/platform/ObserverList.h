#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::platform {

// Identifies one observer registration; an empty token identifies nothing.
struct ObserverToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const ObserverToken&) const = default;
};

// The observers of a notification centre: handlers registered under a name. Safe to use from
// any thread.
template <class Handler>
class ObserverList {
public:
    ObserverToken add(std::string name, Handler handler) {
        std::lock_guard lock(mutex_);
        const std::uint64_t id = nextId_++;
        observers_.emplace(id, std::make_pair(std::move(name), std::make_shared<Handler>(std::move(handler))));
        return ObserverToken{id};
    }

    void remove(ObserverToken token) {
        std::lock_guard lock(mutex_);
        observers_.erase(token.id);
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return observers_.size();
    }

    // How many observers are registered under the name.
    std::size_t count(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& [id, entry] : observers_)
            if (entry.first == name) ++count;
        return count;
    }

    // Calls, in the order they were added, the handlers whose name `matches` accepts with `args`.
    // Handlers may add or remove observers: they run from a snapshot taken first, without the lock,
    // and one removed by an earlier handler is skipped.
    template <class Matches, class... Args>
    void deliver(const Matches& matches, const Args&... args) const {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> matching;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, entry] : observers_)
                if (matches(entry.first)) matching.emplace_back(id, entry.second);
        }
        for (const auto& [id, handler] : matching) {
            {
                std::lock_guard lock(mutex_);
                if (!observers_.contains(id)) continue;
            }
            (*handler)(args...);
        }
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<Handler>>> observers_;
};

}  // namespace velmo::platform
