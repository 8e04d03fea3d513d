/*
 * Keeps settings domains in memory, each behind its own mutex, and shares one object per name. A
 * change of values ends in countWriteLocked, which counts a write and tells the hook or, during a
 * hold, only notes that something changed. Holds nest in the store, which passes the first hold
 * and the last release on to its domains. The store locks its own mutex before a domain's, so
 * nothing called under a domain's lock may enter the store.
 */
#include "platform/sim/SimDefaults.h"

namespace velmo::platform::sim {

std::optional<PropertyValue> SimDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    ++reads_;
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void SimDefaults::set(std::string_view key, PropertyValue value) {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = std::move(value);
    countWriteLocked();
}

void SimDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    values_.erase(std::string(key));
    countWriteLocked();
}

void SimDefaults::setMany(const DefaultsChanges& changes) {
    std::lock_guard lock(mutex_);
    // An entry without a value removes its key; an empty set of changes still counts as a write.
    for (const auto& [key, value] : changes) {
        if (value)
            values_[key] = *value;
        else
            values_.erase(key);
    }
    countWriteLocked();
}

bool SimDefaults::update(std::string_view key, const DefaultsUpdate& change) {
    std::lock_guard lock(mutex_);
    ++reads_;
    const auto it = values_.find(std::string(key));
    std::optional<PropertyValue> value;
    if (it != values_.end()) value = it->second;
    // The callback edits a local copy under the non-recursive mutex, so it must not call this
    // domain; on false the copy is dropped and no write is counted.
    if (!change(value)) return false;
    if (value)
        values_[std::string(key)] = std::move(*value);
    else
        values_.erase(std::string(key));
    countWriteLocked();
    return true;
}

void SimDefaults::removeDomain() {
    std::lock_guard lock(mutex_);
    values_.clear();
    countWriteLocked();
}

PropertyDictionary SimDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    ++reads_;
    return values_;
}

std::optional<std::string> SimDefaults::storeVersion() const {
    std::lock_guard lock(mutex_);
    return std::to_string(writes_);
}

void SimDefaults::countWriteLocked() {
    if (held_) {
        changedWhileHeld_ = true;
        return;
    }
    ++writes_;
    storedLocked();
}

// The hook object is shared with the store, so a hook set later also reaches domains made earlier.
void SimDefaults::storedLocked() {
    // The hook only hands the news on (it must not call back into the domain).
    if (stored_ && *stored_ && file_) (*stored_)(*file_);
}

void SimDefaults::setHeld(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    // Three changes during a hold add one write here; a hold without changes adds none.
    if (held_ || !changedWhileHeld_) return;
    changedWhileHeld_ = false;
    ++writes_;
    storedLocked();
}

std::optional<std::string> SimDefaults::storeFailure() const {
    std::lock_guard lock(mutex_);
    return storeFailure_;
}

void SimDefaults::failStoring(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    storeFailure_ = std::move(reason);
}

std::size_t SimDefaults::readCount() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::size_t SimDefaults::writeCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::shared_ptr<Defaults> SimDefaultsStore::suite(std::string_view name) {
    {
        std::lock_guard lock(mutex_);
        if (unavailable_.contains(std::string(name))) return nullptr;
    }
    return domain(std::string(name));
}

std::shared_ptr<SimDefaults> SimDefaultsStore::domain(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& slot = domains_[name];
    if (!slot) {
        slot = std::make_shared<SimDefaults>(name, folder_ / (name + ".plist"), stored_);
        // A domain first asked for during a hold must join it, or its writes would count at once.
        if (holds_ > 0) slot->setHeld(true);
    }
    return slot;
}

void SimDefaultsStore::holdWrites() {
    std::lock_guard lock(mutex_);
    if (holds_++ > 0) return;
    for (const auto& [name, domain] : domains_) domain->setHeld(true);
}

void SimDefaultsStore::releaseWrites() {
    std::lock_guard lock(mutex_);
    // After two holds the first release takes 2 to 1 and returns, the second reaches 0 and frees
    // the domains; a release without a hold does nothing.
    if (holds_ == 0 || --holds_ > 0) return;
    for (const auto& [name, domain] : domains_) domain->setHeld(false);
}

void SimDefaultsStore::makeUnavailable(const std::string& name) {
    std::lock_guard lock(mutex_);
    unavailable_.insert(name);
}

}  // namespace velmo::platform::sim
