/*
 * Calls the main view's actions as the view would and checks that each change reaches both the
 * published settings and the stored defaults. The actions are made from a runtime over a simulated
 * host. The tests read the value back from the runtime's settings object and, for most changes,
 * from the defaults domain too, so an action that updates just one of them is caught.
 */
#include <gtest/gtest.h>

#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"

using namespace velmo;

namespace {

// The order of the members counts: the actions and the settings reference both come from the
// runtime, which has to be built first and outlive them.
struct ActionsTest : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<AppRuntime> runtime = AppRuntime::make(sim.host());
    MainViewActions actions = MainViewActions::make(runtime);
    AppSettings& settings = *runtime->settings();
    std::shared_ptr<platform::sim::SimDefaults> standard = sim.defaults->domain("com.quintel.Velmo");
};

}  // namespace

TEST_F(ActionsTest, TheRememberActionsPublishAndWriteTheirRestoreFlag) {
    // Pointers to members let one loop test all six pairs: which action to call, which flag it
    // must change and under which key it is stored.
    struct Case {
        std::function<void(bool)> MainViewActions::*action;
        support::Published<bool> AppSettings::*flag;
        const char* key;
    };
    const Case cases[] = {
        {&MainViewActions::rememberFinderBackspace, &AppSettings::restoreFinderBackspace,
         "tweaks.restoreFinderBackspace"},
        {&MainViewActions::rememberFinderCutPaste, &AppSettings::restoreFinderCutPaste,
         "tweaks.restoreFinderCutPaste"},
        {&MainViewActions::rememberFinderOpenWithReturn, &AppSettings::restoreFinderOpenWithReturn,
         "tweaks.restoreFinderOpenWithReturn"},
        {&MainViewActions::rememberFineMediaControls, &AppSettings::restoreFineMediaControls,
         "tweaks.restoreFineMediaControls"},
        {&MainViewActions::rememberSmoothScrolling, &AppSettings::restoreSmoothScrolling,
         "tweaks.restoreSmoothScrolling"},
        {&MainViewActions::rememberReverseScroll, &AppSettings::restoreReverseScroll,
         "tweaks.restoreReverseScroll"},
    };
    for (const auto& c : cases) {
        // Calling an empty std::function throws, so an action that was never assigned is reported
        // by its key instead.
        ASSERT_TRUE(actions.*c.action) << c.key;
        (actions.*c.action)(true);
        EXPECT_TRUE((settings.*c.flag)()) << c.key;
        EXPECT_EQ(standard->boolean(c.key), true) << c.key;
        (actions.*c.action)(false);
        // Going on to true and then back to false shows that the action passes its argument on and
        // does not merely switch the flag on.
        EXPECT_FALSE((settings.*c.flag)()) << c.key;
        EXPECT_EQ(standard->boolean(c.key), false) << c.key;
    }
}

TEST_F(ActionsTest, TheSettingsActionsGoThroughTheStore) {
    actions.setAutomaticUpdates(false);
    EXPECT_FALSE(settings.automaticUpdates());
    EXPECT_EQ(standard->boolean("updates.automatic"), false);

    actions.setShowMenuBarIcon(false);
    EXPECT_FALSE(settings.hideDockIconOnWindowClose());
    // Hiding the Dock icon is refused while the menu bar icon is off, so the setting stays false
    // although true was asked for.
    actions.setHideDockIconOnWindowClose(true);
    EXPECT_FALSE(settings.hideDockIconOnWindowClose());
    actions.setShowMenuBarIcon(true);
    actions.setHideDockIconOnWindowClose(true);
    EXPECT_TRUE(settings.hideDockIconOnWindowClose());
    // Leaving background mode also takes back the hidden Dock icon, and both values are stored as
    // false.
    actions.setRunInBackground(false);
    EXPECT_FALSE(settings.runInBackground());
    EXPECT_FALSE(settings.hideDockIconOnWindowClose());
    EXPECT_EQ(standard->boolean("app.runInBackground"), false);
    EXPECT_EQ(standard->boolean("app.hideDockIconOnWindowClose"), false);
}
