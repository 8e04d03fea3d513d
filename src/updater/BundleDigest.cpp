/*
 * Reduces a folder tree to one SHA-256 that depends on paths, types, modes and contents, not on
 * the order the file system lists them in. collect() walks the tree through open descriptors and
 * gathers one record for each entry, while links are set aside in a ContainedLinks.
 * bundleDigestAt() judges those links once the walk is complete, sorts the records and hashes
 * them; bundleDigest() only opens the parent folder for it.
 */
#include "updater/BundleDigest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "support/RemoveTree.h"
#include "support/UniqueFd.h"
#include "updater/ContainedLinks.h"
#include "updater/Sha256Hasher.h"

namespace velmo {

namespace {

// Each level holds one descriptor while it is read.
constexpr int kMaximumDepth = 128;

struct Record {
    std::string path;
    char type;
    unsigned mode;
    std::string content;  // the file's digest or the link's target
};

// Appends the entries below folderFd to records, depth first, with prefix as their path from the
// top. False means the whole digest is given up, and records may then be partly filled.
bool collect(int folderFd, const std::string& prefix, int depth, std::vector<Record>& records,
             ContainedLinks& links) {
    if (depth > kMaximumDepth) return false;
    std::vector<std::string> names;
    if (support::listNames(folderFd, names)) return false;
    for (const auto& name : names) {
        const std::string path = prefix.empty() ? name : prefix + "/" + name;
        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        const unsigned mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode)) {
            // One byte more than the limit, since readlinkat cuts a longer target short without an
            // error: a result of 1025 bytes shows that the target exceeds 1024.
            std::string target(ContainedLinks::kMaximumTargetBytes + 1, '\0');
            const ssize_t length = ::readlinkat(folderFd, name.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) > ContainedLinks::kMaximumTargetBytes)
                return false;
            target.resize(static_cast<std::size_t>(length));
            links.add(path, target);
            records.push_back({path, 'l', mode, target});
        } else if (S_ISREG(st.st_mode)) {
            const support::UniqueFd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!file) return false;
            auto digest = Sha256Hasher::hexOfFile(file.get());
            if (!digest) return false;
            records.push_back({path, 'f', mode, std::move(*digest)});
        } else if (S_ISDIR(st.st_mode)) {
            const support::UniqueFd folder(
                ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!folder) return false;
            // The folder gets a record of its own, so an empty folder or a changed folder mode
            // alters the digest as well.
            records.push_back({path, 'd', mode, {}});
            if (!collect(folder.get(), path, depth + 1, records, links)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> bundleDigestAt(int parentFd, const std::string& name) {
    const support::UniqueFd bundle(
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!bundle) return std::nullopt;
    std::vector<Record> records;
    ContainedLinks links;
    // Links are judged only after the full walk, because one link's target may pass through
    // another that is found later.
    if (!collect(bundle.get(), "", 0, records, links) || !links.allStayInside()) return std::nullopt;
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.path < b.path; });
    // NUL cannot occur in a path or a link target, so the fields cannot run into each other.
    Sha256Hasher hasher;
    for (const auto& record : records) {
        char mode[8];
        // At least four octal digits, such as "0755"; the mask 07777 keeps it to four, which fit
        // the buffer with the closing NUL.
        const int modeLength = std::snprintf(mode, sizeof mode, "%04o", record.mode);
        hasher.update(record.path);
        hasher.update(std::string_view("\0", 1));
        hasher.update(std::string_view(&record.type, 1));
        hasher.update(std::string_view("\0", 1));
        hasher.update(std::string_view(mode, static_cast<std::size_t>(modeLength)));
        hasher.update(std::string_view("\0", 1));
        hasher.update(record.content);
        hasher.update(std::string_view("\0", 1));
    }
    return hasher.hexDigest();
}

std::optional<std::string> bundleDigest(const std::filesystem::path& folder) {
    // A path that ends in a slash has no filename and gives nothing.
    if (!folder.has_filename()) return std::nullopt;
    const std::filesystem::path parent = folder.parent_path().empty() ? "." : folder.parent_path();
    const support::UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd) return std::nullopt;
    return bundleDigestAt(parentFd.get(), folder.filename().string());
}

}  // namespace velmo
