// Delete Key to Trash on the simulated session: key presses pass the real tap frame and handler.
#include "FinderKeyTweakFixture.h"
#include "tweaks/finder_backspace/FinderBackspaceFeature.h"
#include "tweaks/finder_backspace/FinderBackspaceService.h"

using namespace velmo;
using namespace velmo::tweaks_tests;
using platform::EventType;
namespace Flag = platform::EventFlag;
namespace Key = platform::KeyCode;

namespace {

using DeleteKey = FinderKeyTweak<FinderBackspaceService>;

}  // namespace

TEST_F(DeleteKey, DeleteAloneInAFinderFileViewBecomesCommandDeleteDownAndUp) {
    // Each row gives the place with the focus, the key, the flags of the press and whether it is
    // converted. Caps Lock and the numeric pad flag do not block the conversion; Shift, Control,
    // Option, Command and Fn do, also together with Caps Lock.
    const PressCase cases[] = {
        {Place::finderFileList, Key::deleteKey, 0, true},
        {Place::finderColumnGroup, Key::deleteKey, 0, true},
        {Place::finderFileList, Key::deleteKey, Flag::capsLock, true},  // Caps Lock is no modifier
        {Place::finderFileList, Key::deleteKey, Flag::numericPad, true},
        {Place::finderFileList, Key::deleteKey, Flag::shift, false},
        {Place::finderFileList, Key::deleteKey, Flag::control, false},
        {Place::finderFileList, Key::deleteKey, Flag::option, false},
        {Place::finderFileList, Key::deleteKey, Flag::command, false},
        {Place::finderFileList, Key::deleteKey, Flag::fn, false},
        {Place::finderFileList, Key::deleteKey, Flag::capsLock | Flag::shift, false},
        {Place::renamingInFinder, Key::deleteKey, 0, false},
        {Place::finderSearchField, Key::deleteKey, 0, false},
        {Place::finderButton, Key::deleteKey, 0, false},
        {Place::noAccessibilityAnswer, Key::deleteKey, 0, false},
        {Place::anotherApplication, Key::deleteKey, 0, false},
        {Place::finderFileList, Key::forwardDelete, 0, false},
        {Place::finderFileList, Key::returnKey, 0, false},
        {Place::finderFileList, Key::a, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.place) + ", key " + std::to_string(c.key) + ", flags " +
                     std::to_string(c.flags));
        at(c.place);
        // Command is added to the flags, not put in their place: a press with Caps Lock arrives
        // with Caps Lock and Command. A press that is not converted keeps exactly the flags it
        // had.
        const platform::EventFlags delivered = c.converted ? (c.flags | Flag::command) : c.flags;
        expectKey(down(c.key, c.flags), c.key, delivered);
        EXPECT_EQ(service->isConvertingDeletePress(), c.converted);
        // The release has to carry the same change as the press, or the application would see
        // Command-Delete go down and a plain Delete come up.
        expectKey(up(c.key, c.flags), c.key, delivered);
        EXPECT_FALSE(service->isConvertingDeletePress());
    }
    // One start message and one conversion for each of the four converted rows. The releases and
    // the presses that pass unchanged log nothing.
    EXPECT_EQ(sim.log->messages("FinderBackspace"),
              (std::vector<std::string>{
                  "Finder Delete monitoring started", "Converted Finder Delete to Move to Trash",
                  "Converted Finder Delete to Move to Trash", "Converted Finder Delete to Move to Trash",
                  "Converted Finder Delete to Move to Trash"}));
}

TEST_F(DeleteKey, HoldingDeleteMovesTheSelectionOnceAndDropsTheRepeatsUntilRelease) {
    expectKey(down(Key::deleteKey), Key::deleteKey, Flag::command);
    // The last argument marks an automatic repeat, and an empty result means that the event was
    // dropped. Without this a held key would trash whatever gets selected next.
    EXPECT_FALSE(down(Key::deleteKey, 0, true));
    EXPECT_FALSE(down(Key::deleteKey, 0, true));
    // Another key's repeat is not this tweak's business, nor is another key's release.
    expectKey(down(Key::a, 0, true), Key::a, 0);
    expectKey(up(Key::a), Key::a, 0);
    // The events of the other key must not end the conversion, or the next Delete repeat would get
    // through.
    EXPECT_TRUE(service->isConvertingDeletePress());
    expectKey(up(Key::deleteKey), Key::deleteKey, Flag::command);

    // Held in a text field, where nothing was converted, the repeats delete characters.
    at(Place::renamingInFinder);
    expectKey(down(Key::deleteKey), Key::deleteKey, 0);
    expectKey(down(Key::deleteKey, 0, true), Key::deleteKey, 0);
    expectKey(up(Key::deleteKey), Key::deleteKey, 0);
}

// Only a fresh press may start a conversion. A repeat without one, as when the key was already
// down before the tweak could see it, must not trash anything.
TEST_F(DeleteKey, ARepeatInAFinderFileViewWithoutAConvertedPressPassesUnchanged) {
    expectKey(down(Key::deleteKey, 0, true), Key::deleteKey, 0);
    EXPECT_FALSE(service->isConvertingDeletePress());
}

TEST_F(DeleteKey, TheContextIsTakenForEveryDeleteKeyDownThatIsNotADroppedRepeatOnly) {
    // Counts how often the frontmost application was asked for, which stands for the cost of a
    // context lookup. The tests compare with this value, since earlier steps may have asked
    // already.
    const int before = sim.workspace->frontmostQueries();
    down(Key::a);
    up(Key::deleteKey);
    EXPECT_EQ(sim.workspace->frontmostQueries(), before);
    down(Key::deleteKey, Flag::shift);
    // Shift rules out the conversion, yet the context is still looked up, so this press adds one.
    EXPECT_EQ(sim.workspace->frontmostQueries(), before + 1);
    down(Key::deleteKey);
    down(Key::deleteKey, 0, true);  // dropped before the context is asked for
    // The plain press adds the second lookup and its repeat none.
    EXPECT_EQ(sim.workspace->frontmostQueries(), before + 2);
}

TEST_F(DeleteKey, StartingAndStoppingForgetAConversionInProgress) {
    down(Key::deleteKey);
    service->deactivate();
    EXPECT_FALSE(service->isConvertingDeletePress());
    service->activate();
    // The release arrives after the restart without Command, since the new run knows nothing of
    // the press before it.
    expectKey(up(Key::deleteKey), Key::deleteKey, 0);
    EXPECT_EQ(sim.log->messages("FinderBackspace").back(), "Finder Delete monitoring started");
}

TEST_F(DeleteKey, ATapDisabledWhileDeleteIsHeldForgetsTheConversion) {
    expectKey(down(Key::deleteKey), Key::deleteKey, Flag::command);
    // The system switches the tap off; Delete's release goes by unseen.
    sim.eventTaps->disableBySystem(sim.eventTaps->taps().at(0).ref);
    EXPECT_FALSE(service->isConvertingDeletePress());
    at(Place::renamingInFinder);
    // If the conversion were still remembered, this repeat would be dropped, and holding Delete in
    // the rename field would no longer delete characters.
    expectKey(down(Key::deleteKey, 0, true), Key::deleteKey, 0);
}

TEST(FinderBackspaceFeature, NamesTheTweakAndItsCleanupStopsTheTap) {
    expectFinderKeyFeature<FinderBackspaceFeature, FinderBackspaceViewModel, FinderBackspaceService>(
        "finder-backspace", "Delete Key to Trash", FeatureCategory::essentials);
}
