#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Defaults.h"
#include "platform/Locations.h"

namespace velmo::platform::linux_impl {

// One defaults domain kept in an XML property-list file, "<folder>/<domain>.plist" (owner-only).
//
// Every set or remove (or setMany) is a read-modify-write of those keys only under an exclusive flock on
// "<domain>.plist.lock" beside it, and replaces the file atomically, so writers in several processes
// never lose each other's keys. A set of the value the file holds already (same type, same value)
// and a remove of a key it does not hold leave the file untouched, so that storing what is there
// costs no disk sync. Reads come from a cache that is read again whenever the file's identity
// (device, inode, size, modification time) changed, so they see other processes' writes; an unchanged
// file costs a read one lstat and no open.
//
// A write waits at most kLockWait for the lock. A write that fails (no lock in time, no space) keeps
// its change in memory, where reads see it, and the next write of the domain stores it with its own;
// storeFailure() tells why meanwhile.
//
// The folder may be a link to a folder kept elsewhere (a dotfile manager's): the domain is stored and
// removed through it while that folder is the user's own. In a folder of another user, linked or
// not, nothing is written or removed. A folder that exists keeps its mode; one made here is 0700.
//
// A file that exists but cannot be used (it does not parse, is not a dictionary, is not a regular
// file or cannot be opened for reading) is never overwritten: the next write moves it aside as
// "<domain>.plist.corrupt-<UTC time>" and starts the domain afresh. Until then reads keep the
// values last read and synchronize() answers false.
//
// update() reads the key's value, changes it and writes the file under that same lock, so that no other
// process's write of the domain comes between; it stores at once, also while writes are held, and takes
// this process's unstored changes along.
//
// A value that a property list cannot hold (text that is not UTF-8 or holds a NUL character, or
// nesting deeper than support::kPropertyListMaxDepth) is not stored. Dates are kept to the whole
// second, the precision of XML property lists; reads return what the file holds.
class PlistFileDefaults : public Defaults {
public:
    static constexpr std::chrono::milliseconds kLockWait{2000};

    // `domain` must be a plain file name; PlistFileDefaultsStore checks that.
    PlistFileDefaults(std::string domain, std::filesystem::path folder);

    std::string domainName() const override { return domain_; }
    std::optional<PropertyValue> object(std::string_view key) const override;
    void set(std::string_view key, PropertyValue value) override;
    void remove(std::string_view key) override;
    // All under one lock, with one replacement of the file.
    void setMany(const DefaultsChanges& changes) override;
    bool update(std::string_view key, const DefaultsUpdate& change) override;
    bool synchronize() override;
    // One lstat of the file.
    std::optional<std::string> storeVersion() const override;
    std::optional<std::filesystem::path> storeFile() const override { return file_; }
    // The last write's reason while changes wait in memory.
    std::optional<std::string> storeFailure() const override;
    // Removes the file (not when the folder is another user's, linked or not).
    void removeDomain() override;
    PropertyDictionary dictionaryRepresentation() const override;

    const std::filesystem::path& file() const { return file_; }

    // While held, changes stay in memory (reads see them); ending the hold stores them in one write.
    void setHeld(bool held);

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedSeconds = 0;
        long modifiedNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct Snapshot;

    static FileIdentity identityOf(const struct stat& st);
    static Snapshot readSnapshot(const std::filesystem::path& file, const std::optional<FileIdentity>& known);
    bool refreshLocked() const;
    void write(const DefaultsChanges& changes);
    // Stores the pending changes and keeps the reason when they could not be; `beforeStoring`, when
    // given, sees what the file holds under the lock first and may add to them (false: store nothing).
    // True when the file holds every change.
    bool storePendingLocked(const std::function<bool(const PropertyDictionary& stored)>& beforeStoring = {});
    std::optional<std::string> storePendingChangesLocked(
        const std::function<bool(const PropertyDictionary& stored)>& beforeStoring);
    // Why the folder cannot hold the domain: it is not a folder, or not the user's own. Nothing when it
    // can, or when it is yet to be made.
    std::optional<std::string> unusableFolderLocked() const;
    bool moveAsideLocked() const;
    void applyPendingLocked(PropertyDictionary& values) const;

    std::string domain_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::filesystem::path lockFile_;

    mutable std::mutex mutex_;
    mutable PropertyDictionary cache_;
    // The file the cache was last compared with: nothing when there was none, or when it must be
    // read again.
    mutable std::optional<FileIdentity> seen_;
    mutable bool seenIsDamaged_ = false;
    // Changes not yet in the file: a value to set, or nothing to remove the key.
    std::map<std::string, std::optional<PropertyValue>, std::less<>> pending_;
    bool held_ = false;
    // Why the last write failed, if it did.
    std::optional<std::string> failure_;
};

// Opens the domains in Locations::preferences().
class PlistFileDefaultsStore : public DefaultsStore {
public:
    explicit PlistFileDefaultsStore(platform::Locations locations);

    std::shared_ptr<Defaults> standard() override;
    // nullptr unless the name is a plain file name: not empty, no "/" or NUL, not starting with
    // "." and short enough for the files beside it.
    std::shared_ptr<Defaults> suite(std::string_view name) override;

    static bool isValidDomainName(std::string_view name);

    void holdWrites() override;
    void releaseWrites() override;

private:
    std::shared_ptr<PlistFileDefaults> domain(std::string_view name);

    std::filesystem::path folder_;
    std::mutex mutex_;
    int holds_ = 0;
    std::map<std::string, std::shared_ptr<PlistFileDefaults>, std::less<>> domains_;
};

}  // namespace velmo::platform::linux_impl
