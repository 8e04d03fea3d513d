/*
 * Converts a JSON number to a signed 64-bit integer only where no part of its value is lost.
 */
#include "support/Json.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace velmo::support {

std::optional<std::int64_t> wholeNumber(const nlohmann::json& value) {
    // Tested first because is_number_integer() is also true for unsigned values.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // NaN fails the first comparison and infinity the second, so the cast stays defined.
        if (std::trunc(d) != d || std::abs(d) > 9.0e15) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace velmo::support
