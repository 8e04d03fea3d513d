#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PropertyValue.h"

namespace velmo::support {

enum class PropertyListFormat { xml, binary };

// Property lists nest at most this deep (arrays and dictionaries); deeper documents are refused
// both ways, so that neither the library nor this code can run out of stack on hostile input.
inline constexpr std::size_t kPropertyListMaxDepth = 512;

// A binary document may reference one string or data object many times, and the library copies it
// for every reference; past this many string, data and key bytes once expanded it is refused.
inline constexpr std::uint64_t kPropertyListMaxExpandedBytes = std::uint64_t{64} << 20;

// Dates are kept within this distance of 1970 (the years 1678 to 2261); earlier and later ones
// are kept as the nearest end.
inline constexpr std::chrono::microseconds kPropertyListDateLimit{9'200'000'000'000'000};

// Encodes a value as a property-list document.
//
// Dates are kept to the microsecond in the binary form. The XML form has no fraction of a second
// (other readers refuse one), so XML dates are rounded down to the whole second.
//
// Nothing when the value cannot be represented: a string or dictionary key that is not valid UTF-8
// or holds a NUL character, or nesting deeper than kPropertyListMaxDepth.
std::optional<std::string> encodePropertyList(const platform::PropertyValue& value,
                                              PropertyListFormat format = PropertyListFormat::xml);

// The date that decoding gives back after encoding `date` in `format`.
platform::Date storedDate(platform::Date date, PropertyListFormat format);

// Decodes an XML or binary property-list document (the format is recognised from its first bytes).
//
// Nothing when the bytes are not a well-formed document or hold what a PropertyValue cannot: keyed
// archive references, strings that are not UTF-8, nesting deeper than kPropertyListMaxDepth, or a
// binary document whose shared objects would expand into more than about a million values or more
// than kPropertyListMaxExpandedBytes of strings, data and keys.
// Integers above the signed 64-bit range read as reals; dates beyond kPropertyListDateLimit read as
// the nearest end of that range.
std::optional<platform::PropertyValue> decodePropertyList(std::string_view bytes);
std::optional<platform::PropertyValue> decodePropertyList(const platform::Data& bytes);

// Whether the bytes are plainly not a property list: too short for one, or a document that the
// library refuses. A document beyond the limits above is not judged (false), and neither is one
// that holds what a PropertyValue cannot (keyed archives are property lists too).
bool isMalformedPropertyList(std::string_view bytes);

}  // namespace velmo::support
