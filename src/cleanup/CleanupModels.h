#pragma once

#include "cleanup/CleanupCategory.h"
#include "cleanup/CleanupSkips.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmo::cleanup {

using Date = std::chrono::system_clock::time_point;

// What a file reports when it has no modification date: a second that no file's status shows.
inline constexpr Date kDistantPast{std::chrono::seconds(-9'223'372'036)};

// An immutable set of names that copies share: every file of a root carries the root's owners
// without a copy of its own.
class SharedNames {
public:
    SharedNames() = default;
    SharedNames(std::set<std::string> names)  // NOLINT: a set of names reads as one
        : names_(names.empty() ? nullptr : std::make_shared<const std::set<std::string>>(std::move(names))) {}
    SharedNames(std::initializer_list<std::string> names) : SharedNames(std::set<std::string>(names)) {}

    const std::set<std::string>& get() const { return names_ ? *names_ : empty_; }
    operator const std::set<std::string>&() const { return get(); }  // NOLINT
    bool empty() const { return get().empty(); }
    std::size_t size() const { return get().size(); }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    bool contains(const std::string& name) const { return get().contains(name); }
    bool operator==(const SharedNames& other) const { return get() == other.get(); }

private:
    inline static const std::set<std::string> empty_{};
    std::shared_ptr<const std::set<std::string>> names_;
};

// One regular file that a scan found deletable. device, inode and modificationDate (to the
// nanosecond) are its identity: the clean run removes it only while the same path still shows them.
//
// The two paths are held as plain text: a plan may hold hundreds of thousands of files, and a
// std::filesystem::path keeps each of its components as a string of its own.
struct CleanupFile {
    std::string url;
    std::string allowedRoot;  // deletion is only ever allowed strictly below it
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t allocatedSize = 0;  // bytes on disk, never negative
    SharedNames ownerBundleIdentifiers;
    SharedNames ownerProcessNames;
    Date modificationDate = kDistantPast;
    CleanupCategory category = CleanupCategory::applicationCaches;

    bool operator==(const CleanupFile&) const = default;
};

// An identity record declared for the targets of an external action.
struct CleanupExternalTarget {
    std::filesystem::path url;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::int64_t modificationSeconds = 0;
    std::int64_t allocatedSize = 0;

    bool operator==(const CleanupExternalTarget&) const = default;
};

// A cache-cleaning command of a package manager that the clean run executes in place of deleting
// files itself.
struct CleanupExternalAction {
    enum class ToolCache { npm, pnpm, pip, mise, nix };
    static constexpr std::array<ToolCache, 5> allToolCaches = {
        ToolCache::npm, ToolCache::pnpm, ToolCache::pip, ToolCache::mise, ToolCache::nix};

    // Either toolCache(tool) or homebrewCleanup.
    class Kind {
    public:
        static Kind toolCache(ToolCache tool) { return Kind(tool); }
        static Kind homebrewCleanup() { return Kind(std::nullopt); }
        bool isHomebrewCleanup() const { return !tool_; }
        std::optional<ToolCache> tool() const { return tool_; }
        bool operator==(const Kind&) const = default;

    private:
        explicit Kind(std::optional<ToolCache> tool) : tool_(tool) {}
        std::optional<ToolCache> tool_;
    };

    Kind kind = Kind::homebrewCleanup();
    std::int64_t estimatedBytes = 0;
    std::vector<CleanupExternalTarget> targets;  // always empty
    CleanupCategory category = CleanupCategory::packageManagerCaches;

    bool operator==(const CleanupExternalAction&) const = default;
};

// The totals of one category in a plan; its identity is its category.
struct CleanupCategorySummary {
    CleanupCategory category = CleanupCategory::applicationCaches;
    std::int64_t bytes = 0;
    int itemCount = 0;

    CleanupCategory id() const { return category; }
    bool operator==(const CleanupCategorySummary&) const = default;
};

// What a scan found.
struct CleanupPlan {
    std::vector<CleanupFile> files;                  // discovery order
    std::vector<std::filesystem::path> directories;  // deepest first
    std::int64_t reclaimableBytes = 0;
    int skippedCount = 0;  // distinct skip reasons, not files
    std::vector<CleanupExternalAction> externalActions;
    std::vector<CleanupSkip> skips;  // the skipped places and tools, skippedCount of them
    // The label of each scanned root, by its standardized path: what names a root the clean run
    // leaves out.
    std::map<std::string, std::string> rootLabels;

    // One summary per category that holds files or actions, in declaration order.
    std::vector<CleanupCategorySummary> categorySummaries() const;
};

// The outcome of a clean run.
struct CleanupResult {
    std::int64_t cleanedBytes = 0;
    int skippedCount = 0;
    bool cancelled = false;
    int removedFiles = 0;
    // The plan's skips, then the places and tools the run itself left out.
    std::vector<CleanupSkip> skips;
};

// Adds byte counts, stopping at the largest value instead of overflowing.
std::int64_t addBytes(std::int64_t a, std::int64_t b);

}  // namespace velmo::cleanup
