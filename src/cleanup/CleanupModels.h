#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/CleanupCategory.h"
#include "cleanup/CleanupSkips.h"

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
// A plan keeps its files in CleanupFiles; this is one of them on its own.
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

// The files of a plan, in the order they were added. A plan may hold a million files, so each is
// stored once and small: what its root shares (path, owners, category) once per root, its folder
// (the path below the root, and the device) once per run of files in the same folder, and of the
// file itself its name and its identity. File names lie in blocks of text that never move.
class CleanupFiles {
public:
    class Ref;
    class Iterator;

    CleanupFiles() = default;
    CleanupFiles(std::initializer_list<CleanupFile> files) {
        for (const auto& file : files) push_back(file);
    }

    // A root's index, for add(): what every file added with it shares.
    std::uint32_t addRoot(std::string path, SharedNames ownerBundleIdentifiers, SharedNames ownerProcessNames,
                          CleanupCategory category);
    // A file at url, which lies strictly below the root (the scan checked it).
    void add(std::uint32_t root, std::string_view url, std::uint64_t device, std::uint64_t inode,
             std::int64_t allocatedSize, Date modificationDate);
    // Any file, its url below its allowed root or not.
    void push_back(const CleanupFile& file);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    Ref operator[](std::size_t index) const;
    Iterator begin() const;
    Iterator end() const;

private:
    struct Root {
        std::string path;
        SharedNames ownerBundleIdentifiers;
        SharedNames ownerProcessNames;
        CleanupCategory category;
    };
    struct Folder {
        std::uint64_t device;
        std::uint32_t root;
        std::uint32_t path;  // text: below the root, ending in "/" (or empty); the whole folder when outside
        bool outside;        // the file does not lie below its root: its url is the folder and the name
    };
    struct Entry {
        std::uint64_t inode;
        std::int64_t allocatedSize;
        Date::rep modified;
        std::uint32_t folder;
        std::uint32_t name;  // text
    };
    static constexpr std::size_t kTextBlock = 64 * 1024;

    std::uint32_t store(std::string_view text);
    std::string_view text(std::uint32_t at) const;
    void add(std::uint32_t root, bool outside, std::string_view folder, std::string_view name,
             std::uint64_t device, std::uint64_t inode, std::int64_t allocatedSize, Date modificationDate);

    std::vector<Root> roots_;
    std::vector<Folder> folders_;
    std::deque<Entry> entries_;      // grows in blocks, without copying what it holds
    std::vector<std::string> text_;  // blocks of kTextBlock, each name ended by a NUL
};

// One file of a CleanupFiles, valid while it lives unchanged.
class CleanupFiles::Ref {
public:
    std::string url() const;
    // The url written into out, whose storage is reused.
    void urlInto(std::string& out) const;
    const std::string& allowedRoot() const { return root().path; }
    std::uint64_t device() const { return folder().device; }
    std::uint64_t inode() const { return entry().inode; }
    std::int64_t allocatedSize() const { return entry().allocatedSize; }
    Date modificationDate() const { return Date(Date::duration(entry().modified)); }
    CleanupCategory category() const { return root().category; }
    const SharedNames& ownerBundleIdentifiers() const { return root().ownerBundleIdentifiers; }
    const SharedNames& ownerProcessNames() const { return root().ownerProcessNames; }
    CleanupFile value() const;

private:
    friend class CleanupFiles;
    Ref(const CleanupFiles& files, std::size_t index) : files_(&files), index_(index) {}
    const Entry& entry() const { return files_->entries_[index_]; }
    const Folder& folder() const { return files_->folders_[entry().folder]; }
    const Root& root() const { return files_->roots_[folder().root]; }

    const CleanupFiles* files_;
    std::size_t index_;
};

class CleanupFiles::Iterator {
public:
    using difference_type = std::ptrdiff_t;
    using value_type = Ref;

    Ref operator*() const { return (*files_)[index_]; }
    Iterator& operator++() {
        ++index_;
        return *this;
    }
    Iterator operator++(int) {
        Iterator before = *this;
        ++index_;
        return before;
    }
    bool operator==(const Iterator&) const = default;

private:
    friend class CleanupFiles;
    Iterator(const CleanupFiles& files, std::size_t index) : files_(&files), index_(index) {}
    const CleanupFiles* files_ = nullptr;
    std::size_t index_ = 0;
};

inline CleanupFiles::Ref CleanupFiles::operator[](std::size_t index) const { return Ref(*this, index); }
inline CleanupFiles::Iterator CleanupFiles::begin() const { return Iterator(*this, 0); }
inline CleanupFiles::Iterator CleanupFiles::end() const { return Iterator(*this, entries_.size()); }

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
    CleanupFiles files;                              // discovery order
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
