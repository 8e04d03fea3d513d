#pragma once

#include <set>
#include <string>

namespace velmo::cleanup {

// Whether an application that owns a clean-up location is running.
struct CleanupActivityPolicy {
    // True when a running identifier equals an owner or continues it after a "." (the owner a.b is
    // active while a.b.agent runs, not while a.bc runs). Process names are compared by the callers.
    static bool hasActiveOwner(const std::set<std::string>& activeBundles,
                               const std::set<std::string>& owners);
    // The running identifiers that make an owner active, by the same rule: what a skip names.
    static std::set<std::string> activeOwners(const std::set<std::string>& activeBundles,
                                              const std::set<std::string>& owners);
};

}  // namespace velmo::cleanup
