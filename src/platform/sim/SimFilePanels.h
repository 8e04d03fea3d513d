#pragma once

#include <deque>

#include "platform/FilePanels.h"

namespace velmo::platform::sim {

// Open panels answered from a queue the test fills: each run takes the next answer, and a run without
// one is cancelled. Every run's options are recorded.
class SimFilePanels : public FilePanels {
public:
    std::optional<std::vector<std::filesystem::path>> runOpenPanel(const OpenPanelOptions& options) override {
        runs_.push_back(options);
        if (answers_.empty()) return std::nullopt;
        // Moved piecewise: GCC's -O2 flow analysis misreads a moved-from optional vector as uninitialised.
        std::optional<std::vector<std::filesystem::path>> answer;
        if (answers_.front()) answer.emplace(std::move(*answers_.front()));
        answers_.pop_front();
        return answer;
    }

    // Test side.
    void chooseNext(std::vector<std::filesystem::path> items) { answers_.emplace_back(std::move(items)); }
    void cancelNext() { answers_.emplace_back(std::nullopt); }
    const std::vector<OpenPanelOptions>& runs() const { return runs_; }

private:
    std::deque<std::optional<std::vector<std::filesystem::path>>> answers_;
    std::vector<OpenPanelOptions> runs_;
};

}  // namespace velmo::platform::sim
