#include "updater/UpdatePackageVerifier.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/LibCrypto.h"
#include "support/RemoveTree.h"
#include "support/SafeFile.h"
#include "support/SharedLibrary.h"
#include "support/UniqueFd.h"
#include "support/Utf8Validation.h"
#include "updater/BundleInfo.h"
#include "updater/ContainedLinks.h"
#include "updater/Sha256Hasher.h"

namespace velmo {

namespace {

constexpr std::string_view kPackageIdentifier = "com.quintel.Velmo.direct.pkg";
constexpr std::string_view kBundleIdentifier = "com.quintel.Velmo";
constexpr std::size_t kTrailerBytes =
    UpdatePackageVerifier::kSignatureBytes + UpdatePackageVerifier::kSignatureMagic.size();

// libarchive, opened when a package is first expanded: a launch never needs it.
#define ARCHIVE_FUNCTIONS(F)                                                                              \
    F(archive_read_new) F(archive_read_free) F(archive_read_support_filter_gzip)                         \
    F(archive_read_support_format_tar) F(archive_read_open_memory) F(archive_read_next_header)           \
    F(archive_read_data_block) F(archive_entry_hardlink) F(archive_entry_filetype) F(archive_entry_pathname) \
    F(archive_entry_symlink) F(archive_entry_size_is_set) F(archive_entry_size) F(archive_entry_perm)
struct ArchiveReader {
    ARCHIVE_FUNCTIONS(VELMO_SHARED_FUNCTION)
};

// Throws std::runtime_error when the library or one of its functions is missing; tried again then.
const ArchiveReader& libarchive() {
    static const ArchiveReader loaded = [] {
        void* library = support::openSharedLibrary("libarchive.so.13");
        ArchiveReader api{};
        ARCHIVE_FUNCTIONS(VELMO_RESOLVE_SHARED_FUNCTION)
        return api;
    }();
    return loaded;
}

struct ReadArchiveDeleter {
    void operator()(archive* a) const { libarchive().archive_read_free(a); }
};
struct PublicKeyDeleter {
    void operator()(EVP_PKEY* key) const { support::libcrypto().EVP_PKEY_free(key); }
};
struct DirDeleter {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { support::libcrypto().EVP_MD_CTX_free(context); }
};

// Whether the file is still the one that was read: same file, size and change times.
bool isUnchanged(const struct stat& before, const struct stat& after) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
           before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec && before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// The entry's name without "." components and empty ones; nothing for an absolute name, a ".."
// component or a name that is too long.
std::optional<std::string> relativeName(const char* raw) {
    if (!raw) return std::nullopt;
    const std::string_view name = raw;
    if (name.empty() || name.front() == '/' || name.size() > UpdatePackageVerifier::kMaximumNameBytes)
        return std::nullopt;
    std::string clean;
    for (const auto part : split(name)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        if (!clean.empty()) clean += '/';
        clean += part;
    }
    return clean;
}

// Opens the folder at the relative path below `rootFd`, no link followed on the way.
support::UniqueFd openFolder(int rootFd, const std::vector<std::string>& path) {
    support::UniqueFd current(::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& part : path) {
        if (!current) break;
        current.reset(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

// A regular file at the relative path below `rootFd`, no link followed on the way.
std::optional<std::string> readFileAt(int rootFd, const std::vector<std::string>& path) {
    return support::readFileAt(rootFd, path, static_cast<std::size_t>(UpdatePackageVerifier::kMaximumPackageBytes));
}

bool contains(std::string_view text, const std::string& wanted) {
    return text.find(wanted) != std::string_view::npos;
}

// The archive's entries as they arrive: every name once, and the links with their targets, so that
// each link is judged by where it really leads.
class EntryTable {
public:
    // False when the name was seen before, whatever the kind of either entry.
    bool add(const std::string& name, const char* linkTarget) {
        if (!names_.insert(name).second) return false;
        if (linkTarget) links_.add(name, linkTarget);
        return true;
    }
    const ContainedLinks& links() const { return links_; }

private:
    std::set<std::string> names_;
    ContainedLinks links_;
};

// Writes checked entries below the expansion folder through folder descriptors only: no link is
// followed, nothing existing is replaced, and each mode is set explicitly, so the process's
// file-creation mask is neither read nor changed.
class ExpansionWriter {
public:
    explicit ExpansionWriter(int rootFd) : rootFd_(rootFd) {}

    // The folder that holds the entry, its missing folders made on the way (owner-only).
    support::UniqueFd parentFolder(const std::string& name) const {
        auto parts = split(name);
        parts.pop_back();
        support::UniqueFd current(::openat(rootFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const auto part : parts) {
            if (!current) break;
            const std::string component(part);
            if (::mkdirat(current.get(), component.c_str(), 0700) == 0) {
                support::UniqueFd made(
                    ::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (made && ::fchmod(made.get(), 0700) != 0) made.reset();
                current = std::move(made);
            } else if (errno == EEXIST) {
                current.reset(
                    ::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            } else {
                current.reset();
            }
        }
        return current;
    }

    static std::string leafOf(const std::string& name) { return std::string(split(name).back()); }

    // A folder entry; one already made on the way to an earlier entry is taken as it is.
    bool folder(const std::string& name) const {
        const auto parent = parentFolder(name);
        if (!parent) return false;
        const std::string leaf = leafOf(name);
        if (::mkdirat(parent.get(), leaf.c_str(), 0700) != 0 && errno != EEXIST) return false;
        const support::UniqueFd made(
            ::openat(parent.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return made && ::fchmod(made.get(), 0700) == 0;
    }

    bool link(const std::string& name, const std::string& target) const {
        const auto parent = parentFolder(name);
        return parent && ::symlinkat(target.c_str(), parent.get(), leafOf(name).c_str()) == 0;
    }

    // A new file, owner-only; executable by its owner when the archive says so.
    support::UniqueFd file(const std::string& name, bool executable) const {
        const auto parent = parentFolder(name);
        if (!parent) return {};
        support::UniqueFd created(::openat(parent.get(), leafOf(name).c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (created && ::fchmod(created.get(), executable ? 0700 : 0600) != 0) created.reset();
        return created;
    }

private:
    int rootFd_;
};

// Expands the signed archive into the open, empty expansion folder, one checked entry at a time.
bool expand(std::string_view archiveBytes, int expansionFd, const UpdatePackageVerifier::Limits& limits) {
    const ArchiveReader* api = nullptr;
    try {
        api = &libarchive();
    } catch (const std::runtime_error&) {
        return false;
    }
    std::unique_ptr<archive, ReadArchiveDeleter> reader(api->archive_read_new());
    if (!reader) return false;
    if (api->archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK ||
        api->archive_read_support_format_tar(reader.get()) != ARCHIVE_OK)
        return false;
    if (api->archive_read_open_memory(reader.get(), archiveBytes.data(), archiveBytes.size()) != ARCHIVE_OK)
        return false;

    const ExpansionWriter writer(expansionFd);
    EntryTable table;
    std::size_t entries = 0;
    std::int64_t total = 0;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = api->archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return false;
        if (++entries > limits.entries) return false;

        // Only files, folders and relative links that stay inside; no hard link, device, FIFO or socket.
        if (api->archive_entry_hardlink(entry)) return false;
        const auto type = api->archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return false;
        const auto name = relativeName(api->archive_entry_pathname(entry));
        if (!name) return false;
        // A name seen twice is refused: tar would extract the last entry of that name, so the
        // first one cannot be the one that was checked.
        const char* linkTarget = type == AE_IFLNK ? api->archive_entry_symlink(entry) : nullptr;
        if (type == AE_IFLNK && !linkTarget) return false;
        if (!table.add(*name, linkTarget)) return false;
        if (name->empty()) {
            if (type != AE_IFDIR) return false;
            continue;  // the expansion folder itself ("./")
        }
        const std::int64_t size = api->archive_entry_size_is_set(entry) ? api->archive_entry_size(entry) : 0;
        if (size < 0 || size > limits.entryBytes || size > limits.totalBytes - total) return false;

        if (type == AE_IFDIR) {
            if (!writer.folder(*name)) return false;
        } else if (type == AE_IFLNK) {
            if (!table.links().staysInside(*name) || !writer.link(*name, linkTarget)) return false;
        } else {
            const auto file = writer.file(*name, (api->archive_entry_perm(entry) & S_IXUSR) != 0);
            if (!file) return false;
            std::int64_t written = 0;
            while (true) {
                const void* block = nullptr;
                std::size_t length = 0;
                la_int64_t offset = 0;
                const int read = api->archive_read_data_block(reader.get(), &block, &length, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read != ARCHIVE_OK || offset < 0) return false;
                if (offset + static_cast<std::int64_t>(length) > limits.entryBytes ||
                    offset + static_cast<std::int64_t>(length) > limits.totalBytes - total)
                    return false;
                // Sparse entries leave holes between blocks; pwrite keeps them.
                const char* bytes = static_cast<const char*>(block);
                std::size_t done = 0;
                while (done < length) {
                    const ssize_t n = ::pwrite(file.get(), bytes + done, length - done,
                                               static_cast<off_t>(offset) + static_cast<off_t>(done));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return false;
                    done += static_cast<std::size_t>(n);
                }
                written = std::max(written, offset + static_cast<std::int64_t>(length));
            }
            if (::ftruncate(file.get(), static_cast<off_t>(std::max(written, size))) != 0) return false;
            total += std::max(written, size);
        }
    }
    // A link may lead through links that came after it.
    return table.links().allStayInside();
}

}  // namespace

UpdatePackageVerifier::UpdatePackageVerifier(UpdatePackageTrust trust)
    : UpdatePackageVerifier(std::move(trust), Limits{}) {}

UpdatePackageVerifier::UpdatePackageVerifier(UpdatePackageTrust trust, Limits limits)
    : trust_(std::move(trust)), limits_(limits) {}

bool UpdatePackageVerifier::validatePackage(const std::filesystem::path& package,
                                            const std::string& version) const noexcept {
    try {
        if (!package.has_filename()) return false;
        const std::filesystem::path parent = package.parent_path().empty() ? "." : package.parent_path();
        const support::UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) return false;
        const std::string name = "Velmo-expanded-" + randomUuidText();
        const bool valid = validatePackage(package, version, folder.get(), name);
        (void)support::removeTreeAt(folder.get(), name);
        return valid;
    } catch (...) {
        return false;
    }
}

bool UpdatePackageVerifier::validatePackage(const std::filesystem::path& package, const std::string& version,
                                            int expansionParentFd, const std::string& expansionName) const
    noexcept {
    if (expansionName.empty() || expansionName.find('/') != std::string::npos || expansionName == "." ||
        expansionName == "..")
        return false;
    // A new folder of our own: an existing entry of that name is never used, nor removed.
    if (::mkdirat(expansionParentFd, expansionName.c_str(), 0700) != 0) return false;
    try {
        const support::UniqueFd expansion(::openat(expansionParentFd, expansionName.c_str(),
                                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (expansion && ::fchmod(expansion.get(), 0700) == 0 && validate(package, version, expansion.get()))
            return true;
    } catch (...) {
    }
    (void)support::removeTreeAt(expansionParentFd, expansionName);
    return false;
}

bool UpdatePackageVerifier::validate(const std::filesystem::path& package, const std::string& version,
                                     int expansionFd) const {
    if (trust_.publicKey.empty() || !package.has_filename()) return false;
    const std::filesystem::path parent = package.parent_path().empty() ? "." : package.parent_path();
    const support::UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return false;

    // The package is read once into memory of this process, and that copy is both checked and
    // expanded: another process that writes the file meanwhile changes neither. Not blocking: a FIFO
    // in the package's place must not wait for a writer.
    const support::UniqueFd file(
        ::openat(folder.get(), package.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size <= static_cast<off_t>(kTrailerBytes) || st.st_size > kMaximumPackageBytes) return false;
    const auto copy = support::readAll(file.get(), static_cast<std::size_t>(kMaximumPackageBytes));
    if (!copy || copy->size() != static_cast<std::size_t>(st.st_size)) return false;
    if (phaseHook_) phaseHook_(Phase::read);

    const std::string_view bytes = *copy;
    if (bytes.substr(bytes.size() - kSignatureMagic.size()) != kSignatureMagic) return false;
    const std::string_view archiveBytes = bytes.substr(0, bytes.size() - kTrailerBytes);
    if (!isSignedArchive(archiveBytes, bytes.substr(archiveBytes.size(), kSignatureBytes))) return false;
    if (phaseHook_) phaseHook_(Phase::signatureChecked);

    if (!expand(archiveBytes, expansionFd, limits_)) return false;
    if (!inspectExpansion(expansionFd, version)) return false;
    // A package that changed while it was checked is refused, although its checked copy was whole:
    // the file in the cache is no longer what was checked.
    struct stat after {};
    return ::fstat(file.get(), &after) == 0 && isUnchanged(st, after);
}

bool UpdatePackageVerifier::isSignedArchive(std::string_view archive, std::string_view signature) const {
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(trust_.publicKey.data());
    std::unique_ptr<EVP_PKEY, PublicKeyDeleter> key(
        support::libcrypto().d2i_PUBKEY(nullptr, &keyBytes, static_cast<long>(trust_.publicKey.size())));
    if (!key || support::libcrypto().EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return false;
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(support::libcrypto().EVP_MD_CTX_new());
    if (!context || support::libcrypto().EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return support::libcrypto().EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(archive.data()),
                            archive.size()) == 1;
}

bool UpdatePackageVerifier::inspectExpansion(int expansionFd, const std::string& version) const {
    const auto packageInfo = readFileAt(expansionFd, {"PackageInfo"});
    if (!packageInfo || !support::isValidUtf8(*packageInfo)) return false;
    if (!contains(*packageInfo, "identifier=\"" + std::string(kPackageIdentifier) + "\"")) return false;
    if (!contains(*packageInfo, "version=\"" + version + "\"")) return false;
    if (!contains(*packageInfo, "install-location=\"/\"")) return false;

    if (exactChildren(expansionFd, "Payload") != std::set<std::string>{"Applications"}) return false;
    const auto payload = openFolder(expansionFd, {"Payload"});
    if (!payload || exactChildren(payload.get(), "Applications") != std::set<std::string>{"Velmo.app"})
        return false;
    if (exactChildren(expansionFd, "Scripts") != std::set<std::string>{"preinstall", "postinstall"})
        return false;

    const auto preinstall = readFileAt(expansionFd, {"Scripts", "preinstall"});
    if (!preinstall || Sha256Hasher::hex(*preinstall) != trust_.preinstallDigest) return false;
    const auto postinstall = readFileAt(expansionFd, {"Scripts", "postinstall"});
    if (!postinstall || Sha256Hasher::hex(*postinstall) != trust_.postinstallDigest) return false;

    const auto applications = openFolder(expansionFd, {"Payload", "Applications"});
    const auto info = applications ? BundleInfo::readAt(applications.get(), "Velmo.app") : std::nullopt;
    // A missing value reads as empty text, which no version is.
    return info && info->text("CFBundleIdentifier") == kBundleIdentifier && !version.empty() &&
           info->text("CFBundleShortVersionString") == version;
}

std::optional<std::set<std::string>> UpdatePackageVerifier::exactChildren(int parentFd,
                                                                          const std::string& name) {
    const support::UniqueFd folder(
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return std::nullopt;
    const int listing = ::dup(folder.get());
    if (listing < 0) return std::nullopt;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return std::nullopt;
    }
    const std::unique_ptr<DIR, DirDeleter> closer(dir);
    std::set<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") {
            errno = 0;
            continue;
        }
        bool isLink = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            // An entry whose kind cannot be read counts as no link.
            isLink =
                ::fstatat(folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        }
        if (isLink) return std::nullopt;
        names.emplace(entryName);
        errno = 0;
    }
    if (errno != 0) return std::nullopt;
    return names;
}

}  // namespace velmo
