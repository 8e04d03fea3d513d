/*
 * Stores log entries in the order they arrive and lets them be queried by exact match. One mutex
 * covers writing, reading and clearing, and the readers hand out copies.
 */
#include "platform/sim/SimLog.h"

namespace velmo::platform::sim {

void SimLog::write(std::string_view category, LogLevel level, std::string_view message) {
    std::lock_guard lock(mutex_);
    // The views may point at text that ends with the call, so both are copied into strings.
    entries_.push_back({std::string(category), level, std::string(message)});
}

std::vector<SimLog::Entry> SimLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> SimLog::messages(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (e.category == category) out.push_back(e.message);
    return out;
}

bool SimLog::contains(std::string_view category, LogLevel level, std::string_view message) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.category == category && e.level == level && e.message == message) return true;
    return false;
}

void SimLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace velmo::platform::sim
