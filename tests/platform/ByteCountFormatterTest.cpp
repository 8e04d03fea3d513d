/*
 * Checks that byte counts become text in steps of 1000, not 1024: 999 stays in whole bytes, 1000
 * turns into 1.0 kB, and 1234567 / 1000000 = 1.234567 shows as 1.2 MB.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimByteCountFormatter.h"

using velmo::platform::sim::SimByteCountFormatter;

TEST(SimByteCountFormatter, DecimalUnitsWithOneDecimalFromKilobytesUp) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {1500, "1.5 kB"},
        {1234567, "1.2 MB"},
        {1'000'000'000'000, "1.0 TB"},
        {5'000'000'000'000'000'000, "5.0 EB"},
    };
    const SimByteCountFormatter formatter;
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatter.string(bytes), text) << bytes;
}
