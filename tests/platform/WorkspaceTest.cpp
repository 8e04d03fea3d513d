/*
 * Checks that the set of running bundle identifiers is worked out from the current list of running
 * applications and follows when that list is replaced.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimWorkspace.h"

using namespace velmo::platform;

TEST(Workspace, RunningBundleIdentifiersAreThoseTheRunningApplicationsCarry) {
    sim::SimWorkspace workspace;
    EXPECT_TRUE(workspace.runningBundleIdentifiers().empty());
    // Five applications give two identifiers: the missing and the empty one are left out, and
    // com.example.A counts once.
    workspace.setRunningApplications({{"com.example.A", "A", 11},
                                      {std::nullopt, "tool", 12},
                                      {"", "unnamed", 13},
                                      {"com.example.A", "A again", 14},
                                      {"com.example.B", std::nullopt, 15}});
    EXPECT_EQ(workspace.runningBundleIdentifiers(), (std::set<std::string>{"com.example.A", "com.example.B"}));
    workspace.setRunningApplications({});
    EXPECT_TRUE(workspace.runningBundleIdentifiers().empty());
}
