/*
 * Reads, replaces and sets aside whole files so that other programs and crashes meet complete
 * content. writeFileAtomically makes the folder with ensureOwnerOnlyDirectory, fills a temporary
 * file through writeAll and renames it into place. readFile and readFileAt differ only in how they
 * reach the folder; both end in readRegularFileAt, which checks the open descriptor and reads it
 * through readAll.
 */
#include "support/SafeFile.h"

#include "support/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmo::support {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code writeAll(int fd, std::string_view contents) {
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

std::optional<std::string> readAll(int fd, std::size_t maxBytes) {
    // The extra byte reveals an oversized input: with maxBytes 10 a 20-byte file yields 11 bytes.
    // At the largest size_t the addition would wrap to 0 and nothing would be read.
    const std::size_t limit = maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
    std::string out;
    char buffer[65536];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::error_code ensureOwnerOnlyDirectory(const std::filesystem::path& folder) {
    if (folder.empty()) return std::make_error_code(std::errc::invalid_argument);
    std::filesystem::path current;
    for (const auto& part : folder) {
        // For "a/b/c" this tries "a", "a/b" and "a/b/c" in turn. EEXIST also comes back when a
        // plain file has the name, which is why the finished path is checked after the loop.
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
    }
    // A folder that was there already keeps its mode (the user's home, a folder shared with other
    // programs or a group); one reached through a link is used where the link leads.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return lastError();
    if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    return {};
}

std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view contents, mode_t mode) {
    const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    if (auto ec = ensureOwnerOnlyDirectory(folder)) return ec;

    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkostemp overwrites the X's in place, so it needs a writable, NUL-terminated buffer; the
    // same buffer then holds the real name for unlink and rename.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Close-on-exec: a child started by another thread meanwhile must not keep the file open.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return lastError();
    // The error is passed in as an argument, so errno is read before close and unlink can change
    // it.
    auto fail = [&](std::error_code ec) {
        ::close(fd);
        ::unlink(name.data());
        return ec;
    };
    // Unlike a mode given at creation, fchmod is not narrowed by the umask.
    if (::fchmod(fd, mode) != 0) return fail(lastError());
    if (auto ec = writeAll(fd, contents)) return fail(ec);
    // Must come before the rename; otherwise a crash could leave the final name on a file whose
    // data never reached the disk.
    if (::fsync(fd) != 0) return fail(lastError());
    // Does not go through fail, which would close the descriptor a second time, perhaps after
    // another thread had been given the same number.
    if (::close(fd) != 0) {
        const auto ec = lastError();
        ::unlink(name.data());
        return ec;
    }
    if (::rename(name.data(), file.c_str()) != 0) {
        const auto ec = lastError();
        ::unlink(name.data());
        return ec;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures from here on are not reported, as the new content is already in place.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

namespace {

std::optional<std::string> readRegularFileAt(int folderFd, const char* name, std::size_t maxBytes) {
    // Non-blocking so that a FIFO put in the file's place cannot hang the reader; it is refused below.
    const UniqueFd fd(::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return std::nullopt;
    // Asks the descriptor, not the path, so the file checked is the very one read.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > maxBytes)
        return std::nullopt;
    auto contents = readAll(fd.get(), maxBytes);
    // The file may have grown since fstat, so the size is checked again on what was read.
    if (!contents || contents->size() > maxBytes) return std::nullopt;
    return contents;
}

}  // namespace

std::optional<std::string> readFile(const std::filesystem::path& file, std::size_t maxBytes) {
    return readRegularFileAt(AT_FDCWD, file.c_str(), maxBytes);
}

std::optional<std::string> readFileAt(int rootFd, const std::vector<std::string>& path, std::size_t maxBytes) {
    if (path.empty()) return std::nullopt;
    // A fresh descriptor for the same folder, because the loop closes each folder it leaves and
    // rootFd belongs to the caller.
    UniqueFd folder(::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // For {"a", "b", "c.txt"} this opens "a", then "b" relative to it, and leaves "c.txt" to the
    // final read. A failed open empties `folder` and ends the loop.
    for (std::size_t i = 0; folder && i + 1 < path.size(); ++i)
        folder.reset(::openat(folder.get(), path[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return std::nullopt;
    return readRegularFileAt(folder.get(), path.back().c_str(), maxBytes);
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, const std::string& name) {
    const auto folder = file.parent_path();
    // Only a taken name leads to another attempt; after `name-100` it gives up.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const auto target = folder / (attempt == 1 ? name : name + "-" + std::to_string(attempt));
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) continue;
            if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
            // A file system without the no-replace rename: a new link fails on a taken name.
            if (::link(file.c_str(), target.c_str()) != 0) {
                if (errno == EEXIST) continue;
                return std::nullopt;
            }
            // If the old name cannot be removed, the new link is taken back so that the file does
            // not keep two names.
            if (::unlink(file.c_str()) != 0) {
                ::unlink(target.c_str());
                return std::nullopt;
            }
        }
        // lstat looks at the moved entry itself, so when that is a symbolic link, chmod does not
        // reach the file it points to.
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid())
            ::chmod(target.c_str(), 0600);
        UniqueFd folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderFd) ::fsync(folderFd.get());
        return target;
    }
    return std::nullopt;
}

}  // namespace velmo::support
