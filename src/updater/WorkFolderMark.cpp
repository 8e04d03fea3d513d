/*
 * Ties a mark file to one folder by storing that folder's device and inode numbers, and verifies
 * it later by building the same text again. Both directions use markText, so a change to its
 * format makes existing marks fail the check.
 */
#include "updater/WorkFolderMark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/SafeFile.h"
#include "support/UniqueFd.h"

namespace velmo::work_folder_mark {

namespace {

// Two 64-bit numbers of up to 20 digits make a mark of at most 60 bytes.
constexpr std::size_t kMaximumMarkBytes = 128;

std::string markText(const struct stat& folder) {
    return "velmo-work-folder " + std::to_string(folder.st_dev) + " " + std::to_string(folder.st_ino) + "\n";
}

}  // namespace

std::error_code write(int folderFd) {
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0) return {errno, std::generic_category()};
    // O_EXCL makes an existing entry of that name an error instead of overwriting it.
    const support::UniqueFd mark(
        ::openat(folderFd, kFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!mark) return {errno, std::generic_category()};
    return support::writeAll(mark.get(), markText(folder));
}

bool isMarked(int parentFd, const std::string& name) {
    // The later checks go through this descriptor, so they concern one folder even if the name is
    // replaced meanwhile.
    const support::UniqueFd folderFd(
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat folder {};
    if (!folderFd || ::fstat(folderFd.get(), &folder) != 0 || folder.st_uid != ::geteuid()) return false;
    // Not blocking: a FIFO of that name must not wait for a writer.
    const support::UniqueFd markFd(
        ::openat(folderFd.get(), kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat mark {};
    if (!markFd || ::fstat(markFd.get(), &mark) != 0 || !S_ISREG(mark.st_mode) || mark.st_uid != ::geteuid())
        return false;
    const auto text = support::readAll(markFd.get(), kMaximumMarkBytes);
    return text && *text == markText(folder);
}

}  // namespace velmo::work_folder_mark
