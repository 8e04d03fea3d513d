/*
 * Plays a desktop indexer from values the test sets, with one mutex over settings and records. An
 * engine of none overrides the other switches: rules, removals, checks and queries then all fail.
 * Removals and queries are recorded before their outcome is decided, so a test also sees the
 * attempts that failed.
 */
#include "platform/sim/SimDesktopSearch.h"

namespace velmo::platform::sim {

DesktopSearch::Engine SimDesktopSearch::engine() {
    std::lock_guard lock(mutex_);
    return engine_;
}

std::optional<std::vector<DesktopSearch::RuleList>> SimDesktopSearch::folderRules() {
    std::lock_guard lock(mutex_);
    // Nothing means the rules cannot be read; an indexer without rules gives an empty list
    // instead.
    if (engine_ == Engine::none || unreadable_) return std::nullopt;
    return lists_;
}

bool SimDesktopSearch::removeFolderRules(const std::string& list, const std::vector<std::string>& removed,
                                         const std::vector<std::string>& kept) {
    std::lock_guard lock(mutex_);
    removals_.push_back({list, removed, kept});
    if (engine_ == Engine::none || !removalSucceeds_) return false;
    // The kept rules alone decide what is stored, and the removed ones are just recorded; a name
    // that matches no list changes nothing and still returns true.
    for (auto& stored : lists_)
        if (stored.name == list) stored.rules = kept;
    return true;
}

bool SimDesktopSearch::isRunning() {
    std::lock_guard lock(mutex_);
    return engine_ != Engine::none && running_;
}

bool SimDesktopSearch::status() {
    std::lock_guard lock(mutex_);
    return engine_ != Engine::none && running_ && status_;
}

std::optional<std::string> SimDesktopSearch::query(const std::string& text) {
    std::lock_guard lock(mutex_);
    queries_.push_back(text);
    if (engine_ == Engine::none || !running_) return std::nullopt;
    // The answer is the same whatever the text, and may itself be nothing.
    return answer_;
}

void SimDesktopSearch::setEngine(Engine engine) {
    std::lock_guard lock(mutex_);
    engine_ = engine;
}

void SimDesktopSearch::setRules(std::vector<RuleList> lists) {
    std::lock_guard lock(mutex_);
    lists_ = std::move(lists);
}

void SimDesktopSearch::setRulesUnreadable(bool unreadable) {
    std::lock_guard lock(mutex_);
    unreadable_ = unreadable;
}

void SimDesktopSearch::setRemovalSucceeds(bool succeeds) {
    std::lock_guard lock(mutex_);
    removalSucceeds_ = succeeds;
}

void SimDesktopSearch::setRunning(bool running) {
    std::lock_guard lock(mutex_);
    running_ = running;
}

void SimDesktopSearch::setStatus(bool answers) {
    std::lock_guard lock(mutex_);
    status_ = answers;
}

void SimDesktopSearch::setQueryAnswer(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<SimDesktopSearch::Removal> SimDesktopSearch::removals() const {
    std::lock_guard lock(mutex_);
    return removals_;
}

std::vector<std::string> SimDesktopSearch::queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

}  // namespace velmo::platform::sim
