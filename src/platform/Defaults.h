#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PropertyValue.h"

namespace velmo::platform {

// The standard domain of the application and the suite it shares with the Finder extension.
inline constexpr std::string_view kStandardDefaultsDomain = "com.quintel.Velmo";
inline constexpr std::string_view kAppGroupSuiteName = "QR2741M509.com.quintel.Velmo";

// Changes to several keys of a domain: a value to set, or nothing to remove the key.
using DefaultsChanges = std::vector<std::pair<std::string, std::optional<PropertyValue>>>;
// Changes the value of one key in place (nothing: the key is absent, or is to be removed); false
// leaves the key as it was.
using DefaultsUpdate = std::function<bool(std::optional<PropertyValue>& value)>;

// One defaults domain: property-list values under string keys.
class Defaults {
public:
    virtual ~Defaults() = default;

    virtual std::string domainName() const = 0;
    virtual std::optional<PropertyValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, PropertyValue value) = 0;
    virtual void remove(std::string_view key) = 0;
    // The changes in order, stored together: what keeps the domain is replaced once for all of them.
    virtual void setMany(const DefaultsChanges& changes) {
        for (const auto& [key, value] : changes) {
            if (value)
                set(key, *value);
            else
                remove(key);
        }
    }
    // Reads the key's value, changes it and stores the result, with no write of another process in
    // between. True when the store holds the result; false when the change left the key alone or the
    // result could not be stored. This default is for stores no other process shares.
    virtual bool update(std::string_view key, const DefaultsUpdate& change) {
        auto value = object(key);
        if (!change(value)) return false;
        if (value)
            set(key, std::move(*value));
        else
            remove(key);
        return true;
    }
    // Picks up changes that another process made. Returns false when the store cannot be read.
    virtual bool synchronize() = 0;
    // A token that differs whenever what stores the domain changed, by any process (for a file: its
    // device, inode, size and modification time), found with one look and nothing read. Nothing when
    // the store cannot tell: then take it as changed.
    virtual std::optional<std::string> storeVersion() const { return std::nullopt; }
    // The one file that keeps the domain, where a file does: watching it tells of other processes'
    // changes. Nothing for a store kept otherwise.
    virtual std::optional<std::filesystem::path> storeFile() const { return std::nullopt; }
    // Why changes made to the domain are not in its store (and will be gone when the process ends), as
    // a line for the user; nothing when every change is stored or is held back on purpose.
    virtual std::optional<std::string> storeFailure() const { return std::nullopt; }
    // Forgets every key of the domain and removes what stores it.
    virtual void removeDomain() = 0;
    virtual PropertyDictionary dictionaryRepresentation() const = 0;

    // Typed reads: a value of another type reads as absent.
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> real(std::string_view key) const;  // integers read as reals too
    std::optional<std::string> string(std::string_view key) const;
    std::optional<Data> data(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<PropertyArray> array(std::string_view key) const;
    std::optional<PropertyDictionary> dictionary(std::string_view key) const;

    // The stored value read by lenientBool; false when absent.
    bool boolValue(std::string_view key) const;
    bool contains(std::string_view key) const { return object(key).has_value(); }
};

// The lenient Boolean reading of the defaults system: numbers are true when not zero, texts when
// they read "YES", "true" or a non-zero number (case-insensitive); anything else is false.
bool lenientBool(const PropertyValue& value);

// Opens defaults domains.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;
    virtual std::shared_ptr<Defaults> standard() = 0;
    // A named suite, or nullptr when it cannot be opened.
    virtual std::shared_ptr<Defaults> suite(std::string_view name) = 0;

    // While a hold lasts, every domain keeps its changes in memory, where reads see them; when the last
    // hold ends, each domain with changes is stored once. A launch holds until its window is on screen,
    // so that no disk sync stands before the first frame. Holds nest.
    virtual void holdWrites() {}
    virtual void releaseWrites() {}
};

}  // namespace velmo::platform
