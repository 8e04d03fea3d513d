/*
 * Answers two questions by walking the numeric folders of a process table: does a program of this
 * name run, and is this file open. Both methods list the table through numericEntries, return
 * nothing if that fails, and stop at the first match. A single process that cannot be read does
 * not end the search.
 */
#include "optimizer/RunningProcessUse.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/SafeFile.h"
#include "support/UniqueFd.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestCommandLine = 64 * 1024;

// The numeric entries of a folder: the processes of a process table, or the descriptors of one
// process. Nothing when it cannot be listed. The descriptor stays the caller's.
std::optional<std::vector<std::string>> numericEntries(int dirFd) {
    // closedir closes the descriptor it was given, so the stream gets a duplicate. Both share one
    // read position, so a descriptor listed once stands at its end.
    const int own = ::dup(dirFd);
    if (own < 0) return std::nullopt;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Leaves out ".", ".." and named entries such as "self".
        if (!name.empty() &&
            std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            names.emplace_back(name);
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed) return std::nullopt;
    return names;
}

std::optional<std::vector<std::string>> numericEntries(const fs::path& folder) {
    const support::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return numericEntries(fd.get());
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowered(x) == lowered(y); });
}

}  // namespace

std::optional<bool> RunningProcessUse::runsProgramNamed(std::string_view name) const {
    const auto processes = numericEntries(root_);
    if (!processes) return std::nullopt;
    // An empty name matches nothing, but an unlistable table is still reported first.
    if (name.empty()) return false;
    for (const auto& pid : *processes) {
        const fs::path folder = root_ / pid;
        // Linux cuts comm to 15 characters, so a longer name can match only through the command
        // line below.
        if (auto comm = support::readFile(folder / "comm", 4096)) {
            if (!comm->empty() && comm->back() == '\n') comm->pop_back();
            if (equalIgnoringCase(*comm, name)) return true;
        }
        if (const auto commandLine = support::readFile(folder / "cmdline", kLargestCommandLine)) {
            // Arguments are separated by NUL: "/usr/bin/foo", NUL, "-x" gives "foo".
            const std::string first = commandLine->substr(0, commandLine->find('\0'));
            if (!first.empty() && equalIgnoringCase(fs::path(first).filename().string(), name)) return true;
        }
    }
    return false;
}

std::optional<bool> RunningProcessUse::holdsOpen(dev_t device, ino_t inode) const {
    const auto processes = numericEntries(root_);
    if (!processes) return std::nullopt;
    for (const auto& pid : *processes) {
        // Kept open so that the descriptors are looked up in the very folder that was listed.
        const support::UniqueFd folder(
            ::open((root_ / pid / "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) continue;  // gone, or not ours to read
        const auto descriptors = numericEntries(folder.get());
        if (!descriptors) continue;
        for (const auto& descriptor : *descriptors) {
            // An inode number is unique only within its device, so both must match. A descriptor
            // closed since the listing fails fstatat and is passed over.
            struct stat st {};
            // The descriptor's link leads to the open file itself, also when its name was removed.
            if (::fstatat(folder.get(), descriptor.c_str(), &st, 0) == 0 && st.st_dev == device &&
                st.st_ino == inode)
                return true;
        }
    }
    return false;
}

}  // namespace velmo::optimizer
