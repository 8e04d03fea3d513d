#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform::linux_impl {

// A string array in the GVariant text form that gsettings prints and reads ("['a', \"it's\"]",
// "@as []"). Nothing for any other text.
std::optional<std::vector<std::string>> parseGVariantStringArray(std::string_view text);

// The array in that form: single-quoted strings with backslash escapes for "\", "'" and control
// characters, and "@as []" for an empty array, so that no entry can end its string early.
std::string formatGVariantStringArray(const std::vector<std::string>& strings);

}  // namespace velmo::platform::linux_impl
