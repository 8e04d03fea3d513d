// The figure every interleaved benchmark judges its goal on.
#include <gtest/gtest.h>

#include "InterleavedRuns.h"

namespace velmo::bench {
namespace {

// The case table holds its own traces: in the first row the pair ratios are 1, 0.5 and 3, whose
// median is 1.
TEST(InterleavedRunsTest, RatioIsTheMedianOfThePairsOwnRatios) {
    struct Case {
        const char* what;
        std::vector<double> velmo;
        std::vector<double> tool;
        double ratio;
    };
    // In the second row the ratios are 0.5, 6, 1 and 1.25; the middle two, 1 and 1.25, average
    // 1.125. The third row keeps 2 and 3, hence 2.5.
    const std::vector<Case> cases = {
        // The sides' medians, 2 and 3, would give 0.67.
        {"each pair is its own comparison", {1, 2, 9}, {1, 4, 3}, 1.0},
        {"an even count takes the middle two ratios' mean", {1, 6, 3, 5}, {2, 1, 3, 4}, 1.125},
        {"a pair whose tool took no time is left out", {2, 6, 1}, {1, 2, 0}, 2.5},
        {"no pairs", {}, {}, 0.0},
    };
    for (const auto& c : cases) {
        Pairs pairs;
        pairs.velmo = c.velmo;
        pairs.tool = c.tool;
        EXPECT_DOUBLE_EQ(pairs.ratio(), c.ratio) << c.what;
    }
}

TEST(InterleavedRunsTest, AGoalIsMetAtOrBelowItAndMissedAbove) {
    Pairs pairs;
    pairs.run(
        true, [] { return 3.0; }, [] { return 2.0; });
    EXPECT_EQ(pairs.velmo, std::vector<double>{3.0});
    EXPECT_EQ(pairs.tool, std::vector<double>{2.0});
    // The pair's ratio is 3.0 / 2.0 = 1.5, so a goal of exactly 1.5 is met.
    EXPECT_TRUE(printRow("at the goal", pairs, 1.5));
    EXPECT_FALSE(printRow("above the goal", pairs, 1.4));
    EXPECT_TRUE(printTimeRow("at the time goal", pairs.velmo, 3.0));
    EXPECT_FALSE(printTimeRow("above the time goal", pairs.velmo, 2.9));
}

}  // namespace
}  // namespace velmo::bench
