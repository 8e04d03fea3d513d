#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::cleanup {

// One place or package manager that a scan or a clean run left out, and why.
struct CleanupSkip {
    // The reason, as the optimizer log counts it: "active" (its program runs), "recent" (files too
    // new to go), "timeout", "unreadable", "metadata", the unsafe ones ("boundary", "protected",
    // "symlink", "identity", "mount", "depth"), and in a clean run "changed" (no longer the file the
    // scan found), "failed" (the removal or the tool's own clean failed) and "missing" (the tool is
    // gone).
    std::string kind;
    std::string label;  // the place's label ("thumbnail cache") or the tool's ("pip cache")
    // The programs whose running held it back, where they are known: process names or the running
    // applications' identifiers.
    std::set<std::string> programs;

    bool operator==(const CleanupSkip&) const = default;
};

// The distinct skips of a scan or a clean run, in the order they were first met: the same kind and
// label count once, whatever the files behind them, and their programs are joined.
class CleanupSkips {
public:
    CleanupSkips() = default;
    explicit CleanupSkips(const std::vector<CleanupSkip>& skips);

    void add(std::string_view kind, std::string_view label, const std::set<std::string>& programs = {});
    void add(const CleanupSkip& skip) { add(skip.kind, skip.label, skip.programs); }

    int count() const { return static_cast<int>(list_.size()); }
    // How many distinct skips each kind has.
    std::map<std::string, int> countsByKind() const;
    const std::vector<CleanupSkip>& list() const { return list_; }

private:
    std::vector<CleanupSkip> list_;
    std::map<std::pair<std::string, std::string>, std::size_t, std::less<>> index_;
};

}  // namespace velmo::cleanup
