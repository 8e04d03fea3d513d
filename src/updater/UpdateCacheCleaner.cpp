#include "updater/UpdateCacheCleaner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/RemoveTree.h"
#include "updater/UnicodeText.h"
#include "updater/WorkFolderMark.h"

namespace velmo {

namespace {

constexpr std::string_view kPrefix = "Velmo-v";
constexpr std::string_view kSuffix = "-direct.pkg";

// The names in the folder, without "." and "..". Nothing when it cannot be listed.
std::optional<std::vector<std::string>> entryNames(int folder, bool includeHidden) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return std::nullopt;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!includeHidden && name.front() == '.') continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// The name mkdtemp gives the updater's work folders: "Velmo-" and six letters or digits.
bool isWorkFolderName(std::string_view name) {
    constexpr std::string_view prefix = "Velmo-";
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

UpdateCacheCleaner::UpdateCacheCleaner(platform::Locations locations, std::optional<std::filesystem::path> cacheRoot)
    : locations_(std::move(locations)), cacheRoot_(std::move(cacheRoot)) {}

bool UpdateCacheCleaner::isOwnedPackageName(std::string_view name) {
    if (name.size() < kPrefix.size() + kSuffix.size()) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    int pieces = 0;
    while (true) {
        const auto dot = middle.find('.');
        if (++pieces > 3 || !unicode_text::isAllNumberCharacters(middle.substr(0, dot))) return false;
        if (dot == std::string_view::npos) break;
        middle.remove_prefix(dot + 1);
    }
    return pieces == 3;
}

void UpdateCacheCleaner::removeLeftoverWorkFolders() const noexcept {
    try {
        const std::filesystem::path folder = locations_.temporary();
        if (folder.empty()) return;
        const FileDescriptor temporary{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (temporary.fd < 0) return;
        const auto names = entryNames(temporary.fd, false);
        if (!names) return;
        for (const auto& name : *names) {
            // Folders of that name that the updater did not make (the user's own, other users')
            // carry no mark of their own.
            if (!isWorkFolderName(name) || !work_folder_mark::isMarked(temporary.fd, name)) continue;
            (void)support::removeTreeAt(temporary.fd, name);
        }
    } catch (...) {
        // Out of memory while listing: leave the folders for the next start.
    }
}

void UpdateCacheCleaner::removeOwnedPackages() const noexcept {
    try {
        const std::filesystem::path root = cacheRoot_ ? *cacheRoot_ : locations_.caches();
        if (root.empty()) return;
        const std::filesystem::path folder = root / "com.quintel.Velmo" / "Updates";

        // The folder is opened once and every entry is handled relative to it; a symbolic link in
        // place of the folder is not followed.
        const FileDescriptor updates{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        const int fd = updates.fd;
        if (fd < 0) return;
        const auto names = entryNames(fd, false);
        if (!names) return;
        for (const auto& name : *names) {
            if (!isOwnedPackageName(name)) continue;
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISREG(st.st_mode)) continue;
            (void)::unlinkat(fd, name.c_str(), 0);
        }
        const auto remaining = entryNames(fd, true);
        if (remaining && remaining->empty()) (void)::rmdir(folder.c_str());
    } catch (...) {
        // Out of memory while listing: leave the cache as it is.
    }
}

}  // namespace velmo
