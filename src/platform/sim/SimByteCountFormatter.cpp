#include "platform/sim/SimByteCountFormatter.h"

#include <array>
#include <cmath>
#include <charconv>

namespace velmo::platform::sim {

std::string SimByteCountFormatter::string(std::int64_t bytes) const {
    // The unit is the power of 1000 below the value's magnitude, as the toolkit's formatter takes it
    // (999,999 bytes read "1000.0 kB" there too).
    static constexpr std::array<const char*, 6> units = {"kB", "MB", "GB", "TB", "PB", "EB"};
    const double magnitude = std::fabs(static_cast<double>(bytes));
    const int power = bytes == 0 ? 0 : static_cast<int>(std::log10(magnitude) / 3);
    if (power <= 0) return std::to_string(bytes) + " bytes";
    // to_chars: the C locale's point whatever locale the process has set.
    char number[64];
    const auto end = std::to_chars(number, number + sizeof number,
                                   static_cast<double>(bytes) / std::pow(1000.0, power), std::chars_format::fixed, 1)
                         .ptr;
    return std::string(number, end) + " " + units[static_cast<std::size_t>(power - 1)];
}

}  // namespace velmo::platform::sim
