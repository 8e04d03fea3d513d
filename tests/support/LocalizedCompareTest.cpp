#include <gtest/gtest.h>

#include "support/LocalizedCompare.h"

using velmo::support::compareLocalized;

TEST(LocalizedCompare, IgnoresCaseButNotLettersOrAccents) {
    EXPECT_LT(compareLocalized("alpha", "Beta"), 0);
    EXPECT_GT(compareLocalized("Beta", "alpha"), 0);
    EXPECT_EQ(compareLocalized("ALPHA", "alpha"), 0);
    EXPECT_NE(compareLocalized("resume", "résumé"), 0);
    // beta and Beta sort next to each other, not apart as bytes would put them.
    EXPECT_LT(compareLocalized("beta", "Gamma"), 0);
    EXPECT_LT(compareLocalized("Beta", "gamma"), 0);
}
