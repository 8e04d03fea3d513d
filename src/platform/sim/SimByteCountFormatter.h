#pragma once

#include "platform/ByteCountFormatter.h"

namespace velmo::platform::sim {

// The formatter of the "C" locale, written out without Qt so that the tests' texts match the program's
// on an English system: "1.5 kB", "999 bytes", "1.2 MB".
class SimByteCountFormatter : public ByteCountFormatter {
public:
    std::string string(std::int64_t bytes) const override;
};

}  // namespace velmo::platform::sim
