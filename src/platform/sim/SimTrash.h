#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/Trash.h"

namespace velmo::platform::sim {

// A Trash the test scripts: each move is recorded and answered by `respond`; without one nothing is
// moved and no reason is given.
class SimTrash : public Trash {
public:
    Result moveToTrash(const std::filesystem::path& item) override {
        std::function<Result(const std::filesystem::path&)> answer;
        {
            std::lock_guard lock(mutex_);
            moved_.push_back(item);
            answer = respond;
        }
        return answer ? answer(item) : Result{};
    }

    // Test side; set before the moves start.
    std::function<Result(const std::filesystem::path&)> respond;
    std::vector<std::filesystem::path> moved() const {
        std::lock_guard lock(mutex_);
        return moved_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> moved_;
};

}  // namespace velmo::platform::sim
