#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace velmo::support {

// A JSON number that holds a whole value, as a signed 64-bit integer. A number written with a
// fraction part that is zero ("40.0") counts; one with a real fraction, a float beyond ±9e15
// (past exact doubles), an unsigned value beyond INT64_MAX or a non-number gives nothing. Callers
// check their own range.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& value);

}  // namespace velmo::support
