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
    ++writes_;
}

void SimDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    values_.erase(std::string(key));
    ++writes_;
}

void SimDefaults::setMany(const DefaultsChanges& changes) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : changes) {
        if (value)
            values_[key] = *value;
        else
            values_.erase(key);
    }
    ++writes_;
}

void SimDefaults::removeDomain() {
    std::lock_guard lock(mutex_);
    values_.clear();
    ++writes_;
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
    if (!slot) slot = std::make_shared<SimDefaults>(name);
    return slot;
}

void SimDefaultsStore::makeUnavailable(const std::string& name) {
    std::lock_guard lock(mutex_);
    unavailable_.insert(name);
}

}  // namespace velmo::platform::sim
