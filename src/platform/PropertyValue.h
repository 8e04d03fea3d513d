/*
 * Holds one value in a variant whose arrays and dictionaries contain further values, so a whole
 * tree is copied, compared and destroyed as one. The implicit constructors choose the alternative;
 * is() tests for it and as() reads it without conversion.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmo::platform {

struct PropertyValue;
using PropertyArray = std::vector<PropertyValue>;
using PropertyDictionary = std::map<std::string, PropertyValue>;
using Data = std::vector<std::uint8_t>;
using Date = std::chrono::system_clock::time_point;

// One property-list value: the types a defaults domain can hold.
struct PropertyValue {
    using Storage = std::variant<bool, std::int64_t, double, std::string, Data, Date, PropertyArray,
                                 PropertyDictionary>;
    Storage storage;

    // There is no null alternative: a default value is false and equals PropertyValue(false).
    PropertyValue() : storage(false) {}
    PropertyValue(bool v) : storage(v) {}
    PropertyValue(int v) : storage(std::int64_t{v}) {}
    PropertyValue(std::int64_t v) : storage(v) {}
    PropertyValue(std::uint32_t v) : storage(std::int64_t{v}) {}
    PropertyValue(double v) : storage(v) {}
    // Without this overload a string literal would convert to bool. The pointer must not be null.
    PropertyValue(const char* v) : storage(std::string(v)) {}
    PropertyValue(std::string v) : storage(std::move(v)) {}
    PropertyValue(Data v) : storage(std::move(v)) {}
    PropertyValue(Date v) : storage(v) {}
    PropertyValue(PropertyArray v) : storage(std::move(v)) {}
    PropertyValue(PropertyDictionary v) : storage(std::move(v)) {}

    template <class T>
    const T* as() const {
        // Null when another type is held; the pointer refers into this value.
        return std::get_if<T>(&storage);
    }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(storage);
    }

    bool operator==(const PropertyValue& other) const;
};

}  // namespace velmo::platform
