#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velmo::support {

// Disconnects its slot when reset or destroyed. Movable, not copyable.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Connection(Connection&& other) noexcept : disconnect_(std::move(other.disconnect_)) { other.disconnect_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            reset();
            disconnect_ = std::move(other.disconnect_);
            other.disconnect_ = nullptr;
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { reset(); }

    void reset() {
        if (disconnect_) {
            auto d = std::move(disconnect_);
            disconnect_ = nullptr;
            d();
        }
    }
    // Keeps the slot connected for the life of the signal.
    void release() { disconnect_ = nullptr; }

private:
    std::function<void()> disconnect_;
};

// A list of slots called in connection order. Single-threaded (main thread). Slots may connect or
// disconnect others while it emits; a slot disconnected during an emission is not called after.
template <class... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;

    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(Slot slot) {
        const std::uint64_t id = state_->next++;
        state_->slots.emplace(id, std::make_shared<Slot>(std::move(slot)));
        return Connection([weak = std::weak_ptr<State>(state_), id] {
            if (auto s = weak.lock()) s->slots.erase(id);
        });
    }

    void emit(Args... args) const {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Slot>>> snapshot(state_->slots.begin(),
                                                                             state_->slots.end());
        for (const auto& [id, slot] : snapshot)
            if (state_->slots.contains(id)) (*slot)(args...);
    }

    std::size_t slotCount() const { return state_->slots.size(); }

private:
    struct State {
        std::uint64_t next = 1;
        std::map<std::uint64_t, std::shared_ptr<Slot>> slots;
    };
    std::shared_ptr<State> state_;
};

}  // namespace velmo::support
