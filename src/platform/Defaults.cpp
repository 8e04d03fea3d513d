/*
 * Turns the one virtual read, object(), into typed answers. The strict readers go through
 * typed<T>, which gives nothing for an absent key or another type, while real() also takes
 * integers. boolValue() instead hands what it finds to lenientBool(), which converts numbers and
 * texts.
 */
#include "platform/Defaults.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace velmo::platform {

namespace {

template <class T>
std::optional<T> typed(const Defaults& defaults, std::string_view key) {
    auto value = defaults.object(key);
    if (!value) return std::nullopt;
    if (const T* v = value->as<T>()) return *v;
    return std::nullopt;
}

bool textIsTrue(std::string text) {
    // std::tolower is undefined for negative values other than EOF, so bytes above 127 must reach
    // it as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "yes" || text == "true") return true;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // Text after the number is ignored: "2 apps" reads as 2 and is true, "0.0" is false, and "no"
    // leaves end at the start, so it is false too.
    return end != text.c_str() && number != 0.0;
}

}  // namespace

std::optional<bool> Defaults::boolean(std::string_view key) const { return typed<bool>(*this, key); }
std::optional<std::int64_t> Defaults::integer(std::string_view key) const {
    return typed<std::int64_t>(*this, key);
}
std::optional<double> Defaults::real(std::string_view key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (const auto* d = value->as<double>()) return *d;
    // Integers beyond 2^53 may be rounded here.
    if (const auto* i = value->as<std::int64_t>()) return static_cast<double>(*i);
    return std::nullopt;
}
std::optional<std::string> Defaults::string(std::string_view key) const {
    return typed<std::string>(*this, key);
}
std::optional<Data> Defaults::data(std::string_view key) const { return typed<Data>(*this, key); }
std::optional<Date> Defaults::date(std::string_view key) const { return typed<Date>(*this, key); }
std::optional<PropertyArray> Defaults::array(std::string_view key) const {
    return typed<PropertyArray>(*this, key);
}
std::optional<PropertyDictionary> Defaults::dictionary(std::string_view key) const {
    return typed<PropertyDictionary>(*this, key);
}

bool Defaults::boolValue(std::string_view key) const {
    const auto value = object(key);
    // An absent key ends the test here, before the empty optional is dereferenced.
    return value && lenientBool(*value);
}

bool lenientBool(const PropertyValue& value) {
    if (const auto* b = value.as<bool>()) return *b;
    if (const auto* i = value.as<std::int64_t>()) return *i != 0;
    if (const auto* d = value.as<double>()) return *d != 0.0;
    if (const auto* s = value.as<std::string>()) return textIsTrue(*s);
    return false;
}

}  // namespace velmo::platform
