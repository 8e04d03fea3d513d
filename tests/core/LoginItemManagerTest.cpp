/*
 * Drives LoginItemManager against simulated login items and compares the calls it makes with a
 * table. Each change starts by asking for the status, and that answer together with the wanted
 * state decides whether register, unregister or nothing follows. A refusal by the system comes out
 * of setEnabled as a LoginItemError with its text unchanged.
 */
#include <gtest/gtest.h>

#include "core/LoginItemManager.h"
#include "platform/sim/SimLoginItems.h"

using namespace velmo;
using platform::LoginItemStatus;

TEST(LoginItemManager, RegistersOrRemovesOnlyWhatTheStatusAsksFor) {
    struct Case {
        LoginItemStatus status;
        bool enable;
        std::vector<std::string> calls;
    };
    // The lists are compared whole and in order, so a repeated status query fails a row just as a
    // needless register does.
    const Case cases[] = {
        {LoginItemStatus::notRegistered, true, {"status", "register"}},
        {LoginItemStatus::notFound, true, {"status", "register"}},
        {LoginItemStatus::enabled, true, {"status"}},
        {LoginItemStatus::requiresApproval, true, {"status"}},  // waits for the user: not again
        {LoginItemStatus::notRegistered, false, {"status"}},    // never registered: nothing to do
        {LoginItemStatus::notFound, false, {"status"}},
        {LoginItemStatus::enabled, false, {"status", "unregister"}},
        {LoginItemStatus::requiresApproval, false, {"status", "unregister"}},
        // Our entry, but not one that starts this copy: written anew, or removed.
        {LoginItemStatus::outdated, true, {"status", "register"}},
        {LoginItemStatus::outdated, false, {"status", "unregister"}},
    };
    for (const auto& c : cases) {
        // A new simulation for each row keeps the call log free of earlier rows.
        auto items = std::make_shared<platform::sim::SimLoginItems>();
        items->currentStatus = c.status;
        LoginItemManager(items).setEnabled(c.enable);
        EXPECT_EQ(items->calls(), c.calls) << static_cast<int>(c.status) << c.enable;
    }
}

TEST(LoginItemManager, PassesTheSystemsRefusalOn) {
    auto items = std::make_shared<platform::sim::SimLoginItems>();
    items->failNext("Operation not permitted");
    try {
        LoginItemManager(items).setEnabled(true);
        // Reached only if setEnabled returns normally, which would mean the refusal was swallowed.
        FAIL();
    } catch (const platform::LoginItemError& error) {
        EXPECT_STREQ(error.what(), "Operation not permitted");
    }
    // The refused attempt leaves the status as it was.
    EXPECT_EQ(items->currentStatus, LoginItemStatus::notRegistered);
}
