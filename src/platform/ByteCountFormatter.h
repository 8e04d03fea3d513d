#pragma once

#include <cstdint>
#include <string>

namespace velmo::platform {

// Byte sizes as the user reads them: decimal multiples (1 kB = 1000 bytes), the unit chosen to fit the
// value, one decimal place from kilobytes up, digits in the user's locale.
class ByteCountFormatter {
public:
    virtual ~ByteCountFormatter() = default;

    // "1.5 kB", "0 bytes". Main thread or any thread.
    virtual std::string string(std::int64_t bytes) const = 0;
};

}  // namespace velmo::platform
