#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/CleanupPlaces.h"
#include "cleanup/CleanupRoot.h"

namespace velmo::cleanup {

// The growing list of one catalog build and its three ways in. A folder is admitted only when it
// exists as a directory, lies strictly below its base without a symbolic link on the way
// (CleanupPathPolicy::isSafeRoot) and overlaps no folder admitted before it: the first registration
// wins over the same, an enclosing or a nested folder. Refusals are silent.
class CleanupRootRegistry {
public:
    using Names = std::set<std::string>;
    using Extensions = std::optional<std::set<std::string>>;

    explicit CleanupRootRegistry(std::filesystem::path home);
    explicit CleanupRootRegistry(CleanupPlaces places);

    // The folder at a written place (CleanupPlaces::resolve), below its base.
    void add(std::string_view place, double minimumAge, const Names& owners, const Names& processes,
             std::string_view label, const Extensions& allowedExtensions = std::nullopt);
    // A folder found by listing base, below that base.
    void addURL(const std::filesystem::path& url, const std::filesystem::path& base, double minimumAge,
                const Names& owners, const Names& processes, std::string_view label,
                const Extensions& allowedExtensions = std::nullopt);
    // The browser-level cache folders of a Chromium-family data folder and the cache folders of each
    // of its profiles (the entries that hold a "Preferences" entry), all with minimum age 0 and no
    // extension filter, each below the data folder.
    void addChromiumProfileCaches(const std::filesystem::path& browser, const Names& owners,
                                  const Names& processes, std::string_view label);

    const std::filesystem::path& home() const { return places_.home; }
    const CleanupPlaces& places() const { return places_; }
    const std::vector<CleanupRoot>& roots() const { return roots_; }
    std::vector<CleanupRoot> takeRoots() { return std::move(roots_); }

private:
    void registerCandidate(const std::filesystem::path& candidate, const std::filesystem::path& base,
                           double minimumAge, const Names& owners, const Names& processes,
                           std::string_view label, const Extensions& allowedExtensions);
    bool overlapsRegisteredRoot(const std::string& candidate) const;

    CleanupPlaces places_;
    std::vector<CleanupRoot> roots_;
};

// The entries of a folder in the order the file system gives them, hidden ones included; nothing
// when the folder cannot be listed whole.
std::optional<std::vector<std::filesystem::path>> listFolder(const std::filesystem::path& folder);

}  // namespace velmo::cleanup
