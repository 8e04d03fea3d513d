/*
 * Checks byte counts as text in two locales, and that the simulated formatter matches the Qt one
 * in the C locale.
 */
#include <gtest/gtest.h>

#include "platform/linux/QtByteCountFormatter.h"
#include "platform/sim/SimByteCountFormatter.h"

using velmo::platform::linux_impl::QtByteCountFormatter;
using velmo::platform::sim::SimByteCountFormatter;

TEST(QtByteCountFormatter, FollowsTheLocaleAndTheSimulatedOneIsTheCLocale) {
    const QtByteCountFormatter c(QLocale::c());
    const QtByteCountFormatter indonesian(QLocale("id_ID"));
    EXPECT_EQ(c.string(1500), "1.5 kB");
    // The unit step is 1000 and the locale changes just the decimal mark: 1500 / 1000 gives 1.5,
    // written "1,5" here.
    EXPECT_EQ(indonesian.string(1500), "1,5 kB");
    EXPECT_EQ(indonesian.string(1'234'567), "1,2 MB");

    // The tests' texts come from the simulated formatter: it must read as the toolkit's "C" one.
    const SimByteCountFormatter sim;
    // 999 and 1000 lie on either side of the first unit step, where two separate implementations
    // could part.
    for (const std::int64_t bytes : {std::int64_t{0}, std::int64_t{7}, std::int64_t{999}, std::int64_t{1000},
                                     std::int64_t{999'999}, std::int64_t{1'049'999}, std::int64_t{73'400'320},
                                     std::int64_t{999'999'999'999}, std::int64_t{4'500'000'000'000'000'000}})
        EXPECT_EQ(sim.string(bytes), c.string(bytes)) << bytes;
}
