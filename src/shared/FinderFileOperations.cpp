/*
 * Lists folder trees, creates files under the first free numbered name, switches lock flags on a
 * group of items, and writes re-encoded copies of images. New files go through placeExclusively,
 * whose PlacementError is turned by its callers into a file-system error or a raise on errors_.
 * The tree is walked with a stack of open directory handles instead of recursion. Validation and
 * reading of sources come before the first change on disk. The code relies on errors_.raise not
 * returning, since the lines after it use the very value that was found missing.
 */
#include "shared/FinderFileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "support/SafeFile.h"
#include "support/UniqueFd.h"

namespace velmo {

namespace fs = std::filesystem;

namespace {

// Must be called before anything else can overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Where placing a new file failed: making it, or writing its contents.
struct PlacementError {
    // removeImageMetadata chooses between two failures by this flag; placeOrThrow ignores it.
    bool writing;
    fs::filesystem_error error;
};

// Writes the contents to the first free name of candidate(1), candidate(2)… in the folder. The
// contents go into an unnamed file that is linked into place, so no one sees a partial file and a
// taken name is never replaced; where the file system has no unnamed files, each name is created
// exclusively instead.
fs::path placeExclusively(const fs::path& folder, const std::function<std::string(int)>& candidate,
                          std::string_view contents) {
    auto fail = [&](bool writing, const fs::path& at, std::error_code ec) {
        return PlacementError{writing, fs::filesystem_error(writing ? "write" : "create", at, ec)};
    };
    // Names below are resolved against this descriptor, so the file lands in the folder opened
    // here even if the path comes to mean another one meanwhile.
    support::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) throw fail(false, folder, lastError());

    // The file has no name and disappears when the descriptor closes, unless it is linked first.
    // O_EXCL is absent because with O_TMPFILE it would forbid the linking.
    support::UniqueFd unnamed(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (unnamed) {
        // A failed write needs no cleanup here, as the file has no name yet.
        if (auto ec = support::writeAll(unnamed.get(), contents)) throw fail(true, folder, ec);
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
        // linkat tests and takes the name in one step, so there is no gap between finding it free
        // and using it. The candidate function must give a new name for each number, or neither
        // loop would end when the first is taken.
        for (int number = 1;; ++number) {
            const std::string name = candidate(number);
            if (::linkat(AT_FDCWD, self.c_str(), dir.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return folder / name;
            if (errno != EEXIST) break;  // no /proc, or linking refused: create by name below
        }
    }
    // Numbering starts again at 1. On this path the file is visible under its name while its
    // contents are being written.
    for (int number = 1;; ++number) {
        const std::string name = candidate(number);
        // O_CREAT with O_EXCL also fails on an existing symbolic link, even a dangling one, so
        // nothing is created at the link's target.
        support::UniqueFd fd(
            ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd) {
            if (errno == EEXIST) continue;
            throw fail(false, folder / name, lastError());
        }
        // The name was created by this call, so removing it after a failed write touches nobody
        // else's file.
        if (auto ec = support::writeAll(fd.get(), contents)) {
            ::unlinkat(dir.get(), name.c_str(), 0);
            throw fail(true, folder / name, ec);
        }
        return folder / name;
    }
}

// PlacementError is a type local to these helpers. This wrapper replaces it with the file-system
// error inside, which callers elsewhere can catch.
fs::path placeOrThrow(const fs::path& folder, const std::function<std::string(int)>& candidate,
                      std::string_view contents) {
    try {
        return placeExclusively(folder, candidate, contents);
    } catch (PlacementError& failure) {
        throw failure.error;
    }
}

std::function<std::string(int)> untitledNames(std::string_view extension) {
    // The extension is copied into the closure, so the function does not depend on the lifetime of
    // the view. For "txt" it gives "Untitled.txt", "Untitled 2.txt" and so on.
    return [ext = std::string(extension)](int number) {
        return number == 1 ? "Untitled." + ext : "Untitled " + std::to_string(number) + "." + ext;
    };
}

// The last component of a folder path, as the tree's first line names it.
std::string folderName(const fs::path& root) {
    // "/home/docs//" gives "docs": with the trailing slashes left on, filename() would be empty.
    // The root "/" has no last component and is returned as it is.
    std::string text = root.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text == "/") return text;
    return fs::path(text).filename().string();
}

struct DirCloser {
    // closedir also closes the descriptor that fdopendir took over.
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle openFolder(int parent, const char* name) {
    // O_NOFOLLOW makes the open fail if the entry has been replaced by a link since it was listed.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    // fdopendir owns the descriptor only when it succeeds; after a failure it must be closed here.
    if (!dir) ::close(fd);
    return DirHandle(dir);
}

}  // namespace

FinderFileOperations::FinderFileOperations(const FileOperationErrors& errors,
                                           std::optional<fs::path> resourceFolder, DeadlineClock clock)
    : errors_(errors), resourceFolder_(std::move(resourceFolder)), clock_(std::move(clock)) {}

bool FinderFileOperations::isPackageName(std::string_view name) {
    // The name must be longer than the suffix, so a folder called just ".app" is an ordinary one.
    // The comparison is case-sensitive and looks at the name alone.
    for (std::string_view suffix : {".app", ".bundle", ".framework", ".plugin"})
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return true;
    return false;
}

std::string FinderFileOperations::folderTree(const fs::path& root) const {
    // The root itself may be reached through a link; nothing below it is.
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DirHandle rootDir(rootFd >= 0 ? ::fdopendir(rootFd) : nullptr);
    // Covers both failures: the folder did not open, or it opened but no stream could be made of
    // it, in which case the descriptor still has to be closed.
    if (!rootDir) {
        if (rootFd >= 0) ::close(rootFd);
        errors_.raise(FileFailure::unreadableFolder);
    }

    std::string text = folderName(root) + "/";
    const auto deadline = clock_() + treeTimeLimit;
    // Counts entries over the whole tree, not per folder.
    std::size_t count = 0;
    // The folders being listed, outermost first; an item's depth is the number of them.
    std::vector<std::pair<DirHandle, fs::path>> open;
    open.emplace_back(std::move(rootDir), root);
    bool leftDeeperOut = false;
    while (!open.empty()) {
        // Fetched anew each round, because the top of the stack changes when a folder is entered
        // or left.
        DIR* dir = open.back().first.get();
        errno = 0;
        const dirent* entry = ::readdir(dir);
        // Popping closes this folder, and the parent's stream resumes after the entry that led
        // here.
        if (!entry) {
            open.pop_back();
            continue;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The root counts as one open folder, so its own items have depth 1. A folder at depth 100
        // is still opened, and its first entry sets the flag; an empty one leaves no note.
        if (open.size() > treeDepthLimit) {  // an item one level too deep: its folder is left
            leftDeeperOut = true;
            open.pop_back();
            continue;
        }

        if (!(clock_() < deadline)) {
            text += "\n└── … (dihentikan setelah 20 detik)";
            return text;
        }
        // Tested before the entry is added, so a tree of exactly 5,000 items gets no truncation
        // line. Both early returns skip the note about depth.
        if (count == treeEntryLimit) {
            text += "\n└── … (dibatasi 5.000 item)";
            return text;
        }
        const std::size_t depth = open.size();
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems do not report the type in the entry. The lookup does not follow links,
        // so a link to a folder is listed like a file.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                throw fs::filesystem_error("stat", open.back().second / entry->d_name, lastError());
            isDirectory = S_ISDIR(st.st_mode);
        }
        text += '\n';
        // Starts at 1, so an item directly in the root gets no bar and one at depth 3 gets two.
        for (std::size_t i = 1; i < depth; ++i) text += "│   ";
        text += "├── ";
        text += name;
        if (isDirectory) text += '/';
        ++count;

        if (isDirectory && !isPackageName(name)) {
            if (auto child = openFolder(::dirfd(dir), entry->d_name)) {
                // Built before emplace_back, after which back() is the child itself.
                fs::path childPath = open.back().second / entry->d_name;
                open.emplace_back(std::move(child), std::move(childPath));
            }
        }
    }
    if (leftDeeperOut) text += "\n└── … (dibatasi 100 tingkat folder)";
    return text;
}

fs::path FinderFileOperations::createTextFile(const fs::path& folder, std::string_view extension) const {
    return placeOrThrow(folder, untitledNames(extension), "");
}

fs::path FinderFileOperations::createOfficeDocument(const fs::path& folder, std::string_view templateName,
                                                    std::string_view extension) const {
    if (!resourceFolder_) errors_.raise(FileFailure::templateMissing);
    const fs::path templateFile =
        *resourceFolder_ / (std::string(templateName) + "." + std::string(extension));
    // stat follows links, so a link to a regular file serves as a template.
    struct stat st {};
    if (::stat(templateFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        errors_.raise(FileFailure::templateMissing);
    // The template is read in full before anything is created, so a read failure leaves no
    // document behind.
    auto contents = support::readFile(templateFile);
    if (!contents)
        throw fs::filesystem_error("read", templateFile, std::make_error_code(std::errc::io_error));
    return placeOrThrow(folder, untitledNames(extension), *contents);
}

bool FinderFileOperations::toggleLock(const std::vector<fs::path>& items, platform::FileLocks& locks,
                                      LockRule rule) const {
    if (items.empty()) return false;
    bool target = true;
    if (rule == LockRule::firstItemDecides) {
        // An unknown state counts as unlocked, so the target is then "locked". An exception from
        // isLocked passes to the caller under this rule, while the other rule treats it as not
        // locked.
        target = !locks.isLocked(items.front()).value_or(false);
    } else {
        // The first item that is not known to be locked means "lock".
        bool allLocked = true;
        for (const auto& item : items) {
            std::optional<bool> locked;
            try {
                locked = locks.isLocked(item);
            } catch (const fs::filesystem_error&) {
            }
            if (!locked.value_or(false)) {
                allLocked = false;
                break;
            }
        }
        target = !allLocked;
    }

    // Each item's state exactly as it was, so that a failure puts back more than the flag.
    std::vector<platform::FileLocks::Saved> earlier;
    earlier.reserve(items.size());
    // All states are saved before the first change, so an exception here leaves every item
    // untouched.
    for (const auto& item : items) earlier.push_back(locks.save(item));

    for (std::size_t i = 0; i < items.size(); ++i) {
        try {
            locks.setLocked(items[i], target);
        } catch (...) {
            // Undoes in reverse order: if item 2 failed, items 1 and 0 are restored. The decrement
            // inside the condition lets an unsigned index stop after 0. A failed restore is
            // swallowed so that the remaining items still get their turn.
            for (std::size_t k = i; k-- > 0;) {
                try {
                    locks.restore(items[k], earlier[k]);
                } catch (...) {
                }
            }
            // Rethrows the error from setLocked; those caught during the restore have ended with
            // their own handlers.
            throw;
        }
    }
    return target;
}

fs::path FinderFileOperations::removeImageMetadata(const fs::path& image,
                                                   const platform::ImageCodec& codec) const {
    const auto source = codec.read(image);
    // The copy holds one image in the source's own type, so a file with several images, or one of
    // unknown type, is refused.
    if (!source || source->imageCount != 1 || !source->firstImage || !source->type)
        errors_.raise(FileFailure::unsupportedImage);
    if (!codec.canWrite(*source->type)) errors_.raise(FileFailure::imageNotCreated);
    // Encoded in memory first, so a failure leaves no file in the folder.
    const auto bytes = codec.encode(*source->firstImage, *source->type, source->properties);
    if (!bytes) errors_.raise(FileFailure::imageNotSaved);

    const std::string stem = image.stem().string();
    const std::string extension = image.extension().string();
    fs::path copy;
    try {
        // A bare file name has no parent path, and an empty path cannot be opened, hence ".". For
        // "photo.jpg" the candidates are "meta-removed-photo.jpg", then
        // "meta-removed-photo-2.jpg".
        copy = placeExclusively(
            image.parent_path().empty() ? fs::path(".") : image.parent_path(),
            [&](int number) {
                return "meta-removed-" + stem + (number == 1 ? "" : "-" + std::to_string(number)) + extension;
            },
            *bytes);
    } catch (const PlacementError& failure) {
        errors_.raise(failure.writing ? FileFailure::imageNotSaved : FileFailure::imageNotCreated);
    }

    const auto written = codec.read(copy);
    // Compares the image count and the pixel size, not the pixels themselves.
    if (!written || written->imageCount != 1 || !written->firstImage ||
        written->firstImage->pixelSize() != source->firstImage->pixelSize()) {
        std::error_code ignored;
        // The non-throwing form is used so that a failed removal does not replace the verification
        // error.
        fs::remove(copy, ignored);
        errors_.raise(FileFailure::imageNotVerified);
    }
    return copy;
}

}  // namespace velmo
