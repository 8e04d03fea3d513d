#include "platform/linux/PlistFileDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/PropertyList.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"

namespace velmo::platform::linux_impl {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;
// The longest name beside the domain's file is "<domain>.plist.corrupt-YYYYMMDDTHHMMSSZ-NNN";
// with this limit every one fits the 255 bytes of a file name.
constexpr std::size_t kMaxDomainNameLength = 200;

using support::UniqueFd;

// A wait for the lock in a thread of its own, since flock has no time limit. The kernel wakes such a
// waiter as soon as the lock is free, so it is not starved by a process that writes in a loop, as a
// waiter that only tries now and then would be. When the writer stopped waiting, the thread gives
// the lock back once it gets it.
struct LockWaiter {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    bool abandoned = false;
    int fd = -1;  // the locked descriptor, once finished and not abandoned
};

// Waiters given up on whose holder has not let go yet; past a few, waits only try now and then.
std::atomic<int> gAbandonedWaiters{0};
constexpr int kMaxAbandonedWaiters = 4;

bool pollForLock(int fd, std::chrono::steady_clock::time_point deadline) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Opens the domain's lock file (owner-only) and waits for its exclusive lock, which lasts as long as
// the descriptor. Nothing when the lock cannot be had within the wait: writes run on the main
// thread, and a process that holds the lock without end must not freeze this one.
UniqueFd lockExclusively(const std::filesystem::path& lockFile, std::chrono::milliseconds wait) {
    UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return UniqueFd();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
    if (st.st_uid == ::getuid() && (st.st_mode & 07777) != 0600) ::fchmod(fd.get(), 0600);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) return UniqueFd();
    if (gAbandonedWaiters.load() >= kMaxAbandonedWaiters)
        return pollForLock(fd.get(), deadline) ? std::move(fd) : UniqueFd();

    auto waiter = std::make_shared<LockWaiter>();
    try {
        std::thread([waiter, raw = fd.get()] {
            int result;
            while ((result = ::flock(raw, LOCK_EX)) != 0 && errno == EINTR) {
            }
            std::lock_guard lock(waiter->mutex);
            waiter->finished = true;
            if (waiter->abandoned || result != 0) {
                ::close(raw);  // gives the lock back
                if (waiter->abandoned) --gAbandonedWaiters;
                return;
            }
            waiter->fd = raw;
            waiter->finishedChanged.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return pollForLock(fd.get(), deadline) ? std::move(fd) : UniqueFd();
    }
    fd.release();  // the thread's until it finishes
    std::unique_lock lock(waiter->mutex);
    if (!waiter->finishedChanged.wait_until(lock, deadline, [&] { return waiter->finished; })) {
        waiter->abandoned = true;
        ++gAbandonedWaiters;
        return UniqueFd();
    }
    return UniqueFd(std::exchange(waiter->fd, -1));
}

std::string utcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// What the XML file gives back for a value: dates to the whole second, reals without the sign of
// zero. The cache holds this after a write, so that it equals what any reader of the file gets.
void toStoredForm(PropertyValue& value) {
    if (auto* date = std::get_if<Date>(&value.storage)) {
        *date = support::storedDate(*date, support::PropertyListFormat::xml);
    } else if (auto* real = std::get_if<double>(&value.storage)) {
        if (*real == 0.0) *real = 0.0;
    } else if (auto* array = std::get_if<PropertyArray>(&value.storage)) {
        for (auto& item : *array) toStoredForm(item);
    } else if (auto* dictionary = std::get_if<PropertyDictionary>(&value.storage)) {
        for (auto& [key, item] : *dictionary) toStoredForm(item);
    }
}

// Whether the file already holds exactly this value: the same type all through and, for reals,
// the same bits, so that a value stored under another type (or a -0 written by someone else) is
// still replaced.
bool isSameStoredValue(const PropertyValue& a, const PropertyValue& b) {
    if (a.storage.index() != b.storage.index()) return false;
    if (const auto* real = a.as<double>())
        return std::bit_cast<std::uint64_t>(*real) == std::bit_cast<std::uint64_t>(*b.as<double>());
    if (const auto* array = a.as<PropertyArray>()) {
        const auto& other = *b.as<PropertyArray>();
        return array->size() == other.size() &&
               std::equal(array->begin(), array->end(), other.begin(), isSameStoredValue);
    }
    if (const auto* dictionary = a.as<PropertyDictionary>()) {
        const auto& other = *b.as<PropertyDictionary>();
        return dictionary->size() == other.size() &&
               std::equal(dictionary->begin(), dictionary->end(), other.begin(),
                          [](const auto& x, const auto& y) {
                              return x.first == y.first && isSameStoredValue(x.second, y.second);
                          });
    }
    return a == b;
}

void syncFolder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

}  // namespace

struct PlistFileDefaults::Snapshot {
    enum class Kind {
        unchanged,  // same identity as the one given
        missing,
        parsed,
        damaged,  // there, but not a readable property-list dictionary
        failed,   // could not be looked at; may work later
    };
    Kind kind = Kind::failed;
    PropertyDictionary values;
    FileIdentity identity;
    bool ownerOnly = false;  // mode 0600, as every write leaves it
};

PlistFileDefaults::PlistFileDefaults(std::string domain, std::filesystem::path folder)
    : domain_(std::move(domain)),
      folder_(std::move(folder)),
      file_(folder_ / (domain_ + ".plist")),
      lockFile_(folder_ / (domain_ + ".plist.lock")) {}

PlistFileDefaults::FileIdentity PlistFileDefaults::identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec),
            st.st_mtim.tv_nsec};
}

PlistFileDefaults::Snapshot PlistFileDefaults::readSnapshot(const std::filesystem::path& file,
                                                            const std::optional<FileIdentity>& known) {
    using Kind = Snapshot::Kind;
    Snapshot snapshot;
    if (known) {
        // What was read already needs no opening: the cheapest look first.
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && identityOf(st) == *known) {
            snapshot.identity = *known;
            snapshot.kind = Kind::unchanged;
            return snapshot;
        }
    }
    // Without following a symbolic link, and without waiting on a FIFO in the file's place.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        const int error = errno;
        if (error == ENOENT) {
            snapshot.kind = Kind::missing;
            return snapshot;
        }
        struct stat st {};
        if ((error == ELOOP || error == EACCES || error == EPERM || error == ENXIO) &&
            ::lstat(file.c_str(), &st) == 0) {
            snapshot.identity = identityOf(st);
            snapshot.kind = known && *known == snapshot.identity ? Kind::unchanged : Kind::damaged;
        }
        return snapshot;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return snapshot;
    snapshot.identity = identityOf(st);
    if (known && *known == snapshot.identity) {
        snapshot.kind = Kind::unchanged;
        return snapshot;
    }
    snapshot.kind = Kind::damaged;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return snapshot;

    const auto contents = support::readAll(fd.get(), kMaxFileBytes);
    if (!contents) {
        snapshot.kind = Kind::failed;
        return snapshot;
    }
    if (contents->size() > kMaxFileBytes) return snapshot;
    auto decoded = support::decodePropertyList(*contents);
    if (!decoded || !decoded->is<PropertyDictionary>()) return snapshot;
    snapshot.values = std::move(std::get<PropertyDictionary>(decoded->storage));
    snapshot.kind = Kind::parsed;
    snapshot.ownerOnly = (st.st_mode & 07777) == 0600;
    return snapshot;
}

bool PlistFileDefaults::refreshLocked() const {
    using Kind = Snapshot::Kind;
    Snapshot snapshot = readSnapshot(file_, seen_);
    switch (snapshot.kind) {
        case Kind::unchanged:
            return !seenIsDamaged_;
        case Kind::missing:
            cache_.clear();
            seen_.reset();
            seenIsDamaged_ = false;
            return true;
        case Kind::parsed:
            cache_ = std::move(snapshot.values);
            seen_ = snapshot.identity;
            seenIsDamaged_ = false;
            return true;
        case Kind::damaged:
            // The values last read stay until the next write sets the file aside.
            seen_ = snapshot.identity;
            seenIsDamaged_ = true;
            return false;
        case Kind::failed:
            seen_.reset();
            return false;
    }
    return false;
}

std::optional<PropertyValue> PlistFileDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    if (auto change = pending_.find(key); change != pending_.end()) return change->second;
    auto it = cache_.find(std::string(key));
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

PropertyDictionary PlistFileDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    PropertyDictionary values = cache_;
    applyPendingLocked(values);
    return values;
}

void PlistFileDefaults::applyPendingLocked(PropertyDictionary& values) const {
    for (const auto& [key, value] : pending_) {
        if (value)
            values.insert_or_assign(key, *value);
        else
            values.erase(key);
    }
}

bool PlistFileDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return refreshLocked();
}

std::optional<std::string> PlistFileDefaults::storeVersion() const {
    struct stat st {};
    if (::lstat(file_.c_str(), &st) != 0)
        return errno == ENOENT ? std::optional<std::string>("none") : std::nullopt;
    const FileIdentity id = identityOf(st);
    return std::to_string(id.device) + ":" + std::to_string(id.inode) + ":" + std::to_string(id.size) + ":" +
           std::to_string(id.modifiedSeconds) + "." + std::to_string(id.modifiedNanoseconds);
}

void PlistFileDefaults::set(std::string_view key, PropertyValue value) {
    write({{std::string(key), std::move(value)}});
}

void PlistFileDefaults::remove(std::string_view key) { write({{std::string(key), std::nullopt}}); }

void PlistFileDefaults::setMany(const DefaultsChanges& changes) { write(changes); }

namespace {

// A value that the file cannot hold is not stored, not even in memory.
bool prepareForStoring(const std::string& key, std::optional<PropertyValue>& value) {
    if (!value) return true;
    toStoredForm(*value);
    return support::encodePropertyList(PropertyValue(PropertyDictionary{{key, *value}})).has_value();
}

}  // namespace

void PlistFileDefaults::write(const DefaultsChanges& given) {
    std::lock_guard lock(mutex_);
    bool accepted = false;
    for (const auto& [name, change] : given) {
        std::optional<PropertyValue> value = change;
        if (!prepareForStoring(name, value)) continue;
        // The change stays in memory until the file holds it: reads see it, and a write that fails
        // (the lock not had in time, a full disk) is tried again by the next one.
        pending_.insert_or_assign(name, std::move(value));
        accepted = true;
    }
    if (!accepted || held_) return;
    storePendingLocked();
}

bool PlistFileDefaults::update(std::string_view key, const DefaultsUpdate& change) {
    std::lock_guard lock(mutex_);
    const std::string name(key);
    bool accepted = false;
    const bool kept = storePendingLocked([&](const PropertyDictionary& stored) {
        // What this process reads: its own unstored change over what the file holds.
        std::optional<PropertyValue> value;
        if (const auto pending = pending_.find(name); pending != pending_.end())
            value = pending->second;
        else if (const auto it = stored.find(name); it != stored.end())
            value = it->second;
        if (!change(value) || !prepareForStoring(name, value)) return false;
        pending_.insert_or_assign(name, std::move(value));
        accepted = true;
        return true;
    });
    return accepted && kept;
}

void PlistFileDefaults::setHeld(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    if (!held_ && !pending_.empty()) storePendingLocked();
}

std::optional<std::string> PlistFileDefaults::unusableFolderLocked() const {
    // A folder kept elsewhere and linked in (a dotfile manager's) is used through the link, as long as
    // it is the user's own: nothing is stored in, or removed from, another user's folder.
    const auto unusable = [&](std::errc error) {
        return "Folder pengaturan " + folder_.string() +
               " nggak bisa dipakai: " + std::make_error_code(error).message() + ".";
    };
    struct stat st {};
    if (::stat(folder_.c_str(), &st) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(unusable(static_cast<std::errc>(errno)));
    if (!S_ISDIR(st.st_mode)) return unusable(std::errc::not_a_directory);
    if (st.st_uid != ::getuid()) return "Folder pengaturan " + folder_.string() + " bukan punyamu.";
    return std::nullopt;
}

std::optional<std::string> PlistFileDefaults::storeFailure() const {
    std::lock_guard lock(mutex_);
    if (pending_.empty() || held_) return std::nullopt;
    return failure_;
}

bool PlistFileDefaults::storePendingLocked(
    const std::function<bool(const PropertyDictionary& stored)>& beforeStoring) {
    failure_ = storePendingChangesLocked(beforeStoring);
    return !failure_;
}

std::optional<std::string> PlistFileDefaults::storePendingChangesLocked(
    const std::function<bool(const PropertyDictionary& stored)>& beforeStoring) {
    using Kind = Snapshot::Kind;
    if (auto unusable = unusableFolderLocked()) return unusable;
    if (const auto error = support::ensureOwnerOnlyDirectory(folder_))
        return "Folder pengaturan " + folder_.string() + " nggak bisa dipakai: " + error.message() + ".";
    const UniqueFd fileLock = lockExclusively(lockFile_, kLockWait);
    if (!fileLock) return std::string("File pengaturan lagi dikunci program lain.");

    // What the file holds now, read in full under the lock: another process may have written since
    // the last read, and a recycled inode with the same size and time must not pass for the old file.
    Snapshot snapshot = readSnapshot(file_, std::nullopt);
    PropertyDictionary current;
    switch (snapshot.kind) {
        case Kind::parsed:
            current = std::move(snapshot.values);
            break;
        case Kind::missing:
            break;
        case Kind::damaged:
            if (!moveAsideLocked()) {
                seen_ = snapshot.identity;
                seenIsDamaged_ = true;
                return std::string("File pengaturan yang rusak nggak bisa disisihkan.");
            }
            break;
        case Kind::unchanged:  // not possible without a known identity
        case Kind::failed:
            return std::string("File pengaturan nggak bisa dibaca.");
    }
    // Declined: nothing new to store, so an earlier reason still stands.
    if (beforeStoring && !beforeStoring(current)) return failure_;

    bool changes = false;
    bool onlyRemovals = true;
    for (const auto& [pendingKey, pendingValue] : pending_) {
        const auto it = current.find(pendingKey);
        const bool held = it != current.end();
        changes = changes || (pendingValue ? !held || !isSameStoredValue(it->second, *pendingValue) : held);
        onlyRemovals = onlyRemovals && !pendingValue;
    }
    if (!changes && snapshot.kind == Kind::parsed && snapshot.ownerOnly) {
        // Nothing to change: no rewrite, so that storing what is there already costs no disk sync.
        // A file whose mode was widened is still rewritten, which makes it owner-only again.
        pending_.clear();
        cache_ = std::move(current);
        seen_ = snapshot.identity;
        seenIsDamaged_ = false;
        return std::nullopt;
    }

    // From here on the cache follows the file again; any failure below has it read anew.
    seen_.reset();
    seenIsDamaged_ = false;
    if (!changes && onlyRemovals && snapshot.kind != Kind::damaged) {
        pending_.clear();
        return std::nullopt;
    }
    applyPendingLocked(current);

    PropertyValue document(std::move(current));
    const auto encoded = support::encodePropertyList(document, support::PropertyListFormat::xml);
    if (!encoded) return std::string("Pengaturan nggak bisa disusun jadi file.");
    if (const auto error = support::writeFileAtomically(file_, *encoded, 0600))
        return "File pengaturan nggak bisa ditulis: " + error.message() + ".";
    pending_.clear();
    struct stat st {};
    if (::lstat(file_.c_str(), &st) != 0) return std::nullopt;
    cache_ = std::move(std::get<PropertyDictionary>(document.storage));
    seen_ = identityOf(st);
    return std::nullopt;
}

bool PlistFileDefaults::moveAsideLocked() const {
    const std::string base = file_.filename().string() + ".corrupt-" + utcStamp();
    auto restrict = [](const std::filesystem::path& moved) {
        struct stat st {};
        if (::lstat(moved.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid())
            ::chmod(moved.c_str(), 0600);
    };
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const auto target = folder_ / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            restrict(target);
            syncFolder(folder_);
            return true;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without RENAME_NOREPLACE: the folder is the user's own and the lock is held.
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) continue;
        if (errno != ENOENT || ::rename(file_.c_str(), target.c_str()) != 0) return false;
        restrict(target);
        syncFolder(folder_);
        return true;
    }
    return false;
}

void PlistFileDefaults::removeDomain() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    cache_.clear();
    seen_.reset();
    seenIsDamaged_ = false;
    failure_.reset();
    struct stat st {};
    if (::lstat(file_.c_str(), &st) != 0) return;  // nothing stored: no lock file made for nothing
    if (unusableFolderLocked()) return;
    const UniqueFd fileLock = lockExclusively(lockFile_, kLockWait);
    if (!fileLock) return;
    if (::unlink(file_.c_str()) == 0) syncFolder(folder_);
}

PlistFileDefaultsStore::PlistFileDefaultsStore(platform::Locations locations)
    : folder_(locations.preferences()) {}

bool PlistFileDefaultsStore::isValidDomainName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxDomainNameLength && name.front() != '.' &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::shared_ptr<Defaults> PlistFileDefaultsStore::standard() { return domain(kStandardDefaultsDomain); }

std::shared_ptr<Defaults> PlistFileDefaultsStore::suite(std::string_view name) {
    if (!isValidDomainName(name)) return nullptr;
    return domain(name);
}

std::shared_ptr<PlistFileDefaults> PlistFileDefaultsStore::domain(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (auto it = domains_.find(name); it != domains_.end()) return it->second;
    auto created = std::make_shared<PlistFileDefaults>(std::string(name), folder_);
    if (holds_ > 0) created->setHeld(true);
    domains_.emplace(std::string(name), created);
    return created;
}

void PlistFileDefaultsStore::holdWrites() {
    std::lock_guard lock(mutex_);
    if (holds_++ > 0) return;
    for (const auto& [name, domain] : domains_) domain->setHeld(true);
}

void PlistFileDefaultsStore::releaseWrites() {
    std::vector<std::shared_ptr<PlistFileDefaults>> domains;
    {
        std::lock_guard lock(mutex_);
        if (holds_ == 0 || --holds_ > 0) return;
        for (const auto& [name, domain] : domains_) domains.push_back(domain);
    }
    // Outside the store's lock: a write may wait for another process's lock on the file.
    for (const auto& domain : domains) domain->setHeld(false);
}

}  // namespace velmo::platform::linux_impl
