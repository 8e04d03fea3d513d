#pragma once

#include <mutex>

#include "platform/DesktopSearch.h"

namespace velmo::platform::sim {

// A scripted indexer: no indexer at first. A change that the script lets succeed is applied to the
// stored settings, so a second run sees the result of the first. Safe from any thread.
class SimDesktopSearch : public DesktopSearch {
public:
    struct Removal {
        std::string list;
        std::vector<std::string> removed;
        std::vector<std::string> kept;

        bool operator==(const Removal&) const = default;
    };

    Engine engine() override;
    std::optional<std::vector<RuleList>> folderRules() override;
    bool removeFolderRules(const std::string& list, const std::vector<std::string>& removed,
                           const std::vector<std::string>& kept) override;
    bool isRunning() override;
    bool status() override;
    std::optional<std::string> query(const std::string& text) override;

    void setEngine(Engine engine);
    void setRules(std::vector<RuleList> lists);
    void setRulesUnreadable(bool unreadable);
    void setRemovalSucceeds(bool succeeds);
    // A running indexer answers; one that does not run answers neither its check nor queries.
    void setRunning(bool running);
    void setStatus(bool answers);
    void setQueryAnswer(std::optional<std::string> answer);
    std::vector<Removal> removals() const;
    std::vector<std::string> queries() const;

private:
    mutable std::mutex mutex_;
    Engine engine_ = Engine::none;
    std::vector<RuleList> lists_;
    bool unreadable_ = false;
    bool removalSucceeds_ = true;
    bool running_ = true;
    bool status_ = true;
    std::optional<std::string> answer_;
    std::vector<Removal> removals_;
    std::vector<std::string> queries_;
};

}  // namespace velmo::platform::sim
