/*
 * Turns candidate folders into the ordered list of roots that the scan walks. The three public
 * ways in differ only in how they find a path and its base; they all end in registerCandidate,
 * which standardizes the path, tests it and appends it to the shared list. Each admission is
 * checked against the list so far, so the order of calls decides which of two overlapping folders,
 * and whose age and owner rules, survive.
 */
#include "cleanup/CleanupRootRegistry.h"

#include "cleanup/CleanupCatalog.h"
#include "cleanup/CleanupPathPolicy.h"
#include "support/PathChecks.h"

namespace velmo::cleanup {

namespace {

// Whether the path names a directory, following symbolic links.
bool isExistingDirectory(const std::filesystem::path& path) {
    // The error code keeps a missing or unreadable path from throwing; such a path simply yields
    // false.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Whether anything exists at the path, following symbolic links (a dangling link does not count).
bool existsFollowingLinks(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> listFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    std::vector<std::filesystem::path> entries;
    // A failed increment sets the error and turns the iterator into the end iterator, so the loop
    // can stop early looking finished. The test after the loop tells that apart from a complete
    // listing and drops the partial result.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return std::nullopt;
        entries.push_back(it->path());
    }
    if (error) return std::nullopt;
    return entries;
}

CleanupRootRegistry::CleanupRootRegistry(std::filesystem::path home)
    : CleanupRootRegistry(CleanupPlaces::below(home)) {}

CleanupRootRegistry::CleanupRootRegistry(CleanupPlaces places) : places_(places.standardized()) {}

void CleanupRootRegistry::add(std::string_view place, double minimumAge, const Names& owners,
                              const Names& processes, std::string_view label,
                              const Extensions& allowedExtensions) {
    const CleanupPlace resolved = places_.resolve(place);
    registerCandidate(resolved.url, resolved.base, minimumAge, owners, processes, label, allowedExtensions);
}

void CleanupRootRegistry::addURL(const std::filesystem::path& url, const std::filesystem::path& base,
                                 double minimumAge, const Names& owners, const Names& processes,
                                 std::string_view label, const Extensions& allowedExtensions) {
    registerCandidate(url, base, minimumAge, owners, processes, label, allowedExtensions);
}

void CleanupRootRegistry::addChromiumProfileCaches(const std::filesystem::path& browser, const Names& owners,
                                                   const Names& processes, std::string_view label) {
    // These come first and need no listing, so they are registered even when the folder cannot be
    // listed below.
    for (std::string_view name : CleanupCatalog::chromiumBrowserCachePaths)
        registerCandidate(browser / name, browser, 0, owners, processes, label, std::nullopt);

    const auto entries = listFolder(browser);
    if (!entries) return;
    for (const auto& entry : *entries) {
        // Plain files in the folder drop out here too, since nothing can exist below them.
        if (!existsFollowingLinks(entry / "Preferences")) continue;  // not a profile
        for (std::string_view name : CleanupCatalog::chromiumProfileCachePaths)
            registerCandidate(entry / name, browser, 0, owners, processes, label, std::nullopt);
    }
}

void CleanupRootRegistry::registerCandidate(const std::filesystem::path& candidate,
                                            const std::filesystem::path& base, double minimumAge,
                                            const Names& owners, const Names& processes,
                                            std::string_view label, const Extensions& allowedExtensions) {
    // Standardizing comes before every test because the overlap check compares plain text and
    // relies on the stored roots having the same form.
    const std::filesystem::path url = support::standardizedPath(candidate);
    // This test follows links, so a link to a directory passes it; refusing links is left to the
    // next check.
    if (!isExistingDirectory(url)) return;
    if (!CleanupPathPolicy::isSafeRoot(url, base)) return;
    if (overlapsRegisteredRoot(url.string())) return;
    roots_.push_back(CleanupRoot{url, minimumAge, owners, processes, std::string(label), allowedExtensions});
}

bool CleanupRootRegistry::overlapsRegisteredRoot(const std::string& candidate) const {
    // Both sides are standardized already (roots are stored so), so plain text decides.
    auto continues = [](const std::string& path, const std::string& prefix) {
        // The separator test keeps siblings apart: "/a/Cache2" starts with "/a/Cache", but its
        // character at index 8 is "2", not "/", so it does not count as nested, while "/a/Cache/x"
        // does. The size test comes first so that the index is within the path; equal paths fail
        // it and are compared separately.
        return path.size() > prefix.size() && path[prefix.size()] == '/' && path.starts_with(prefix);
    };
    for (const CleanupRoot& root : roots_) {
        const std::string& registered = root.url.native();
        if (registered == candidate) return true;           // already registered
        if (continues(registered, candidate)) return true;  // it encloses an earlier root
        if (continues(candidate, registered)) return true;  // it lies inside one
    }
    return false;
}

}  // namespace velmo::cleanup
