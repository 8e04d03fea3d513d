#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

// Reads and orders version texts. A valid version is one to three non-negative integers separated by
// ".", each made of ASCII digits only and fitting a signed 64-bit integer.
class UpdateVersionPolicy {
public:
    // Without white space and newlines at either end and without one leading "v" or "V".
    static std::string normalized(std::string_view text);
    // True only when both texts are valid versions and the candidate is greater; missing trailing
    // components count as 0, so 1.2 equals 1.2.0.
    static bool isNewer(std::string_view candidate, std::string_view reference);
    // Whether the text is a valid version.
    static bool isValid(std::string_view text) { return components(text).has_value(); }

private:
    static std::optional<std::vector<std::int64_t>> components(std::string_view text);
};

}  // namespace velmo
