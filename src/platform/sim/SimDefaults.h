#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/Defaults.h"

namespace velmo::platform::sim {

// Told of every write that reaches a domain's store, with the file the store names.
using SimDefaultsStoredHook = std::function<void(const std::filesystem::path& file)>;

// An in-memory domain. Domains of one SimDefaultsStore share their storage by name, as two
// processes share a suite.
class SimDefaults : public Defaults {
public:
    explicit SimDefaults(std::string name, std::optional<std::filesystem::path> file = std::nullopt,
                         std::shared_ptr<const SimDefaultsStoredHook> stored = nullptr)
        : name_(std::move(name)), file_(std::move(file)), stored_(std::move(stored)) {}

    std::string domainName() const override { return name_; }
    std::optional<PropertyValue> object(std::string_view key) const override;
    void set(std::string_view key, PropertyValue value) override;
    void remove(std::string_view key) override;
    // One write for all of them.
    void setMany(const DefaultsChanges& changes) override;
    // Under the domain's lock: no other writer comes between the read and the write.
    bool update(std::string_view key, const DefaultsUpdate& change) override;
    bool synchronize() override { return true; }
    // Moves with every write.
    std::optional<std::string> storeVersion() const override;
    // A name only: nothing is on disk.
    std::optional<std::filesystem::path> storeFile() const override { return file_; }
    void removeDomain() override;
    PropertyDictionary dictionaryRepresentation() const override;

    // Writes of the domain: one per set, remove, setMany or removeDomain.
    std::size_t writeCount() const;
    // Reads of values: object() (so every typed read) and dictionaryRepresentation().
    std::size_t readCount() const;

    // While held, changes are seen at once but counted as one write when the hold ends.
    void setHeld(bool held);

    std::optional<std::string> storeFailure() const override;
    // From now on the store is said to fail with that reason (nothing: it stores again).
    void failStoring(std::optional<std::string> reason);

private:
    std::string name_;
    std::optional<std::filesystem::path> file_;
    std::shared_ptr<const SimDefaultsStoredHook> stored_;
    mutable std::mutex mutex_;
    PropertyDictionary values_;
    std::size_t writes_ = 0;
    mutable std::size_t reads_ = 0;
    bool held_ = false;
    bool changedWhileHeld_ = false;
    std::optional<std::string> storeFailure_;

    void countWriteLocked();
    void storedLocked();
};

class SimDefaultsStore : public DefaultsStore {
public:
    // Each domain names the file folder/<name>.plist as its store.
    explicit SimDefaultsStore(std::filesystem::path folder = "/sim-defaults") : folder_(std::move(folder)) {}
    // Tells `stored` of every write of every domain from now on (a simulated file watcher hears of them).
    void setStoredHook(SimDefaultsStoredHook stored) { *stored_ = std::move(stored); }

    std::shared_ptr<Defaults> standard() override { return domain(std::string(kStandardDefaultsDomain)); }
    std::shared_ptr<Defaults> suite(std::string_view name) override;

    // The concrete domain, for inspection by tests.
    std::shared_ptr<SimDefaults> domain(const std::string& name);
    // Makes suite(name) answer nullptr, as when the suite cannot be opened.
    void makeUnavailable(const std::string& name);

    void holdWrites() override;
    void releaseWrites() override;

private:
    std::filesystem::path folder_;
    std::shared_ptr<SimDefaultsStoredHook> stored_ = std::make_shared<SimDefaultsStoredHook>();
    std::mutex mutex_;
    int holds_ = 0;
    std::map<std::string, std::shared_ptr<SimDefaults>> domains_;
    std::set<std::string> unavailable_;
};

}  // namespace velmo::platform::sim
