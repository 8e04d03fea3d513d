#pragma once

#include <deque>

#include "platform/FilePanels.h"

namespace velmo::platform::sim {

// Panels answered from queues the test fills, one for open and one for save panels: each run takes
// the next answer of its kind, and a run without one is cancelled. Every run's options are recorded.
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

    std::optional<std::filesystem::path> runSavePanel(const SavePanelOptions& options) override {
        saveRuns_.push_back(options);
        if (saveAnswers_.empty()) return std::nullopt;
        auto answer = saveAnswers_.front();
        saveAnswers_.pop_front();
        return answer;
    }

    // Test side.
    void chooseNext(std::vector<std::filesystem::path> items) { answers_.emplace_back(std::move(items)); }
    void cancelNext() { answers_.emplace_back(std::nullopt); }
    const std::vector<OpenPanelOptions>& runs() const { return runs_; }
    void saveNext(std::filesystem::path target) { saveAnswers_.emplace_back(std::move(target)); }
    void cancelNextSave() { saveAnswers_.emplace_back(std::nullopt); }
    const std::vector<SavePanelOptions>& saveRuns() const { return saveRuns_; }

private:
    std::deque<std::optional<std::vector<std::filesystem::path>>> answers_;
    std::vector<OpenPanelOptions> runs_;
    std::deque<std::optional<std::filesystem::path>> saveAnswers_;
    std::vector<SavePanelOptions> saveRuns_;
};

}  // namespace velmo::platform::sim
