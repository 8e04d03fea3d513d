/*
 * Tests how the on/off switches of the Finder menu actions are stored, migrated, changed and
 * announced, on a simulated host. Making a settings object from the host picks a defaults store,
 * migrates it once under a marker key, and publishes a set of enabled actions that then follows
 * the stored booleans. The tests compare both sides, the set and the raw store, and count
 * distributed notifications. Environment, store availability and earlier values must be in place
 * before the settings object is made, since making it already reads and writes the store.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimHost.h"
#include "shared/FinderNotificationNames.h"
#include "utilities/finder_actions/FinderMenuConfiguration.h"
#include "utilities/finder_actions/FinderMenuSettings.h"

namespace velmo {
namespace {

using platform::PropertyValue;
using platform::sim::SimHost;

const std::string kChanged(FinderNotificationNames::velmoFinderMenuSettingsChanged);

// Each test gets its own sim, so no switches or notifications carry over. suite() and standard()
// look the store up by name on each call; the tests that compare the result with
// settings->defaults() rely on the simulation handing out one shared object per name.
class FinderMenuSettingsTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::sim::SimDefaults> suite() {
        return sim.defaults->domain(std::string(platform::kAppGroupSuiteName));
    }
    std::shared_ptr<platform::sim::SimDefaults> standard() {
        return sim.defaults->domain(std::string(platform::kStandardDefaultsDomain));
    }
    // Counts this one name only, so posts under other names do not disturb the result. The count
    // runs from the creation of sim, which is why the tests state running totals and not
    // differences.
    std::size_t postsOfChange() const {
        const auto posted = sim.distributedNotifications->posted();
        return static_cast<std::size_t>(std::count(posted.begin(), posted.end(), kChanged));
    }
    // The stored switch of each configurable action: nothing when absent.
    std::map<FinderAction, std::optional<bool>> switches(platform::Defaults& defaults) const {
        std::map<FinderAction, std::optional<bool>> out;
        // Walking the configurable actions rather than the stored keys gives an action an entry
        // even when nothing is stored for it, so a missing key shows up as nullopt, which is not
        // equal to false.
        for (const auto action : FinderMenuConfiguration::configurableActions())
            out[action] = defaults.boolean(FinderMenuSettings::key(action));
        return out;
    }

    SimHost sim;
};

TEST(FinderMenuConfiguration, EveryActionButCompareFilesHasASwitch) {
    const auto& actions = FinderMenuConfiguration::configurableActions();
    EXPECT_EQ(actions.size(), 15u);
    EXPECT_FALSE(actions.contains(FinderAction::compareFiles));
    EXPECT_TRUE(actions.contains(FinderAction::openInTerminal));
    EXPECT_TRUE(actions.contains(FinderAction::removeImageMetadata));
    EXPECT_EQ(FinderMenuSettings::key(FinderAction::openInTerminal), "finder.menu.openInTerminal");
}

TEST(FinderMenuConfiguration, TestHostCheckIsReadAnewEachTime) {
    platform::sim::SimAppInfo info;
    EXPECT_FALSE(FinderMenuConfiguration::isRunningAutomatedTests(info));
    // The variable counts by being present: an empty value already makes the check true, and
    // nullopt takes it away again. The three calls share one info object, so an answer remembered
    // from the first call would fail here.
    info.setEnvironment("XCTestSessionIdentifier", "");
    EXPECT_TRUE(FinderMenuConfiguration::isRunningAutomatedTests(info));
    info.setEnvironment("XCTestSessionIdentifier", std::nullopt);
    EXPECT_FALSE(FinderMenuConfiguration::isRunningAutomatedTests(info));
}

TEST_F(FinderMenuSettingsTest, MigrationFromEachKindOfEarlierState) {
    using Switches = std::map<FinderAction, PropertyValue>;
    struct Case {
        const char* name;
        // Switches stored before the first start of this version.
        Switches before;
        bool marked = false;
        // The switches afterwards; nullopt: every switch false. Keys not named stay absent.
        std::optional<Switches> after;
    };
    // Without the marker, a stored value that reads false is taken as a choice and the store keeps
    // its values; otherwise every switch is written as false. So copyPath true with checksum "YES"
    // ends all false, since neither reads false, while checksum false with copyPath true keeps
    // both and leaves the other 13 keys absent. With the marker present the switches are not
    // touched.
    const std::vector<Case> cases = {
        {"fresh installation", {}, false, std::nullopt},
        {"every switch true or absent",
         {{FinderAction::copyPath, true}, {FinderAction::checksum, PropertyValue("YES")}},
         false,
         std::nullopt},
        {"the user had turned the checksum off",
         {{FinderAction::checksum, false}, {FinderAction::copyPath, true}},
         false,
         Switches{{FinderAction::checksum, false}, {FinderAction::copyPath, true}}},
        {"a text that reads false counts as a choice",
         {{FinderAction::toggleLock, PropertyValue("no")}, {FinderAction::copyPath, std::int64_t{1}}},
         false,
         Switches{{FinderAction::toggleLock, PropertyValue("no")},
                  {FinderAction::copyPath, std::int64_t{1}}}},
        {"already migrated",
         {{FinderAction::copyPath, true}},
         true,
         Switches{{FinderAction::copyPath, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has a host of its own instead of the fixture's sim; otherwise the marker left
        // by one row would stop the migration in the next.
        SimHost host;
        auto defaults = host.defaults->domain(std::string(platform::kAppGroupSuiteName));
        for (const auto& [action, value] : c.before) defaults->set(FinderMenuSettings::key(action), value);
        if (c.marked) defaults->set(FinderMenuSettings::defaultOffMarkerKey, false);  // any value marks it

        const auto settings = FinderMenuSettings::make(host.host());
        std::set<FinderAction> expectedEnabled;
        for (const auto action : FinderMenuConfiguration::configurableActions()) {
            SCOPED_TRACE(std::string(rawValue(action)));
            // There are two kinds of absence here. No c.after at all means a stored false for
            // every switch; a c.after that lacks the action means the key must not exist, hence
            // nullopt. The check reads object() and not boolean(), so the value is compared as
            // stored and not just by how it reads.
            std::optional<PropertyValue> expected = PropertyValue(false);
            if (c.after) {
                const auto it = c.after->find(action);
                expected = it == c.after->end() ? std::nullopt : std::optional<PropertyValue>(it->second);
            }
            EXPECT_EQ(defaults->object(FinderMenuSettings::key(action)), expected);
            // The published set follows from the same expectation: the text "no" reads false and
            // leaves toggleLock out, while the integer 1 reads true and puts copyPath in.
            if (expected && platform::lenientBool(*expected)) expectedEnabled.insert(action);
        }
        // True where the migration has just set the marker, and still false in the marked row,
        // because an existing marker is not rewritten. A missing marker would be nullopt and match
        // neither.
        EXPECT_EQ(defaults->boolean(FinderMenuSettings::defaultOffMarkerKey), !c.marked);
        EXPECT_EQ(settings->enabledActions.get(), expectedEnabled);
        EXPECT_EQ(settings->defaults(), defaults);
        // Starting up announces nothing.
        EXPECT_TRUE(host.distributedNotifications->posted().empty());
    }
}

TEST_F(FinderMenuSettingsTest, ALaterStartKeepsWhatTheUserTurnedOn) {
    // Both starts share sim, so the second one reads what the first one stored: false for every
    // switch, then true for copyPath. A second start that switched everything off again would
    // publish an empty set.
    FinderMenuSettings::make(sim.host())->setEnabled(true, FinderAction::copyPath);
    const auto again = FinderMenuSettings::make(sim.host());
    EXPECT_EQ(again->enabledActions.get(), std::set<FinderAction>{FinderAction::copyPath});
}

TEST_F(FinderMenuSettingsTest, SetEnabledWritesPublishesAndAnnouncesEachChange) {
    const auto settings = FinderMenuSettings::make(sim.host());
    // Connected after make, so only the calls below are counted. Each setEnabled call gives one
    // signal and one notification: three calls, three of each.
    int changes = 0;
    const auto connection = settings->objectDidChange.connect([&] { ++changes; });

    settings->setEnabled(true, FinderAction::openInTerminal);
    EXPECT_EQ(suite()->boolean("finder.menu.openInTerminal"), true);
    EXPECT_EQ(settings->enabledActions.get(), std::set<FinderAction>{FinderAction::openInTerminal});
    EXPECT_EQ(postsOfChange(), 1u);

    settings->setEnabled(true, FinderAction::checksum);
    settings->setEnabled(false, FinderAction::openInTerminal);
    // Turning a switch off stores false and does not remove the key; a removed key would give
    // nullopt and fail this comparison.
    EXPECT_EQ(suite()->boolean("finder.menu.openInTerminal"), false);
    EXPECT_EQ(settings->enabledActions.get(), std::set<FinderAction>{FinderAction::checksum});
    EXPECT_EQ(postsOfChange(), 3u);
    EXPECT_EQ(changes, 3);
}

TEST_F(FinderMenuSettingsTest, CompareFilesHasNoSwitch) {
    const auto settings = FinderMenuSettings::make(sim.host());
    // Taken after make, because a start on an empty store already writes the switches and the
    // marker. Any write beyond this number would come from the compareFiles call.
    const auto writes = suite()->writeCount();
    int changes = 0;
    const auto connection = settings->objectDidChange.connect([&] { ++changes; });

    settings->setEnabled(true, FinderAction::compareFiles);
    EXPECT_EQ(suite()->writeCount(), writes);
    EXPECT_FALSE(suite()->contains("finder.menu.compareFiles"));
    EXPECT_TRUE(settings->enabledActions.get().empty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(postsOfChange(), 0u);
}

TEST_F(FinderMenuSettingsTest, PortableSelectionKeepsOnlyConfigurableActionsAndWritesEverySwitch) {
    const auto settings = FinderMenuSettings::make(sim.host());
    settings->setEnabled(true, FinderAction::checksum);

    // The list replaces the selection instead of adding to it, so checksum, on until now, goes
    // off. copyPath gets through once in spite of being listed twice, compareFiles is an action
    // without a switch, and noSuchAction matches no action.
    settings->applyPortableSelection({"copyPath", "compareFiles", "noSuchAction", "copyPath", ""});
    EXPECT_EQ(settings->enabledActions.get(), std::set<FinderAction>{FinderAction::copyPath});
    // This read only supplies the 15 keys; the loop then sets copyPath to true and the other 14 to
    // false, and the comparison is made against a second read.
    auto expected = switches(*suite());
    for (auto& [action, value] : expected) value = action == FinderAction::copyPath;
    EXPECT_EQ(switches(*suite()), expected);
    EXPECT_FALSE(suite()->contains("finder.menu.compareFiles"));
    EXPECT_EQ(postsOfChange(), 2u);  // the checksum switch, then the selection once

    // A reset is an empty selection: every switch off, the marker kept.
    settings->applyPortableSelection({});
    for (const auto& [action, value] : switches(*suite())) EXPECT_EQ(value, false) << rawValue(action);
    EXPECT_EQ(suite()->boolean(FinderMenuSettings::defaultOffMarkerKey), true);
    EXPECT_TRUE(settings->enabledActions.get().empty());
    // An empty selection is announced like any other, and as a whole: one more post, not one per
    // switch.
    EXPECT_EQ(postsOfChange(), 3u);
}

TEST_F(FinderMenuSettingsTest, UnderATestHostTheSwitchesLiveInTheStandardDefaults) {
    // Set before make, which chooses the store. The test host check honours this variable as well
    // as XCTestSessionIdentifier.
    sim.appInfo->setEnvironment("XCTestConfigurationFilePath", "/tmp/config");
    const auto settings = FinderMenuSettings::make(sim.host());
    settings->setEnabled(true, FinderAction::copyPath);
    EXPECT_EQ(settings->defaults(), standard());
    EXPECT_EQ(standard()->boolean("finder.menu.copyPath"), true);
    // Empty also means that the migration stayed out of the suite; otherwise at least the marker
    // would be in it.
    EXPECT_TRUE(suite()->dictionaryRepresentation().empty());
}

TEST_F(FinderMenuSettingsTest, WithoutTheSuiteTheSwitchesLiveInTheStandardDefaults) {
    // The fallback store gets the full start as well: the marker found there below shows that the
    // migration ran on it.
    sim.defaults->makeUnavailable(std::string(platform::kAppGroupSuiteName));
    const auto settings = FinderMenuSettings::make(sim.host());
    EXPECT_EQ(settings->defaults(), standard());
    EXPECT_EQ(standard()->boolean(FinderMenuSettings::defaultOffMarkerKey), true);
}

TEST_F(FinderMenuSettingsTest, GivenDefaultsAreUsedAsTheyAre) {
    // A store passed to make takes precedence over the choice between suite and standard defaults.
    // The suite is available here and still receives nothing, not even the marker.
    const auto own = sim.defaults->domain("other");
    const auto settings = FinderMenuSettings::make(sim.host(), own);
    settings->setEnabled(true, FinderAction::toggleLock);
    EXPECT_EQ(own->boolean("finder.menu.toggleLock"), true);
    EXPECT_TRUE(suite()->dictionaryRepresentation().empty());
}

}  // namespace
}  // namespace velmo
