/*
 * Checks that cancelling runs down from parent to child and reaches their `transfers()`, but goes
 * neither up to the parent nor across to a sibling.
 */
#include <gtest/gtest.h>

#include "updater/UpdateCancellation.h"

using velmo::UpdateCancellation;

TEST(UpdateCancellation, AChildEndsWithItsParentButNotTheOtherWayRound) {
    UpdateCancellation parent;
    const UpdateCancellation first = parent.child();
    const UpdateCancellation second = parent.child();

    first.cancel();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_TRUE(first.transfers().isCancelled());
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(second.isCancelled());

    // Made before the cancel, so the signal has to pass through two levels.
    const UpdateCancellation grandchild = second.child();
    parent.cancel();
    EXPECT_TRUE(second.isCancelled());
    EXPECT_TRUE(second.transfers().isCancelled());
    EXPECT_TRUE(grandchild.isCancelled());
    EXPECT_TRUE(parent.child().isCancelled()) << "a child of cancelled work starts cancelled";
}
