// Open Files with Return on the simulated session: key presses pass the real tap frame and handler.
#include "FinderKeyTweakFixture.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnFeature.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnService.h"

using namespace velmo;
using namespace velmo::tweaks_tests;
namespace Flag = platform::EventFlag;
namespace Key = platform::KeyCode;

namespace {

using ReturnKey = FinderKeyTweak<FinderOpenWithReturnService>;

}  // namespace

// Sends key presses through the simulated event tap and checks which come out as Command-O, which
// are dropped and which pass unchanged. The fixture starts the service with the user in a Finder
// file list, and at() moves the user elsewhere. A converted press puts the service in an opening
// state that lasts until Return is released, the service stops or the system disables the tap.
// That state decides how later repeats and the release of Return are treated, so the order of
// presses within a test matters.
TEST_F(ReturnKey, ReturnAloneInAFinderFileViewBecomesCommandODownAndUp) {
    const PressCase cases[] = {
        {Place::finderFileList, Key::returnKey, 0, true},
        {Place::finderColumnGroup, Key::returnKey, 0, true},
        {Place::finderFileList, Key::returnKey, Flag::capsLock, true},
        {Place::finderFileList, Key::returnKey, Flag::shift, false},
        {Place::finderFileList, Key::returnKey, Flag::control, false},
        {Place::finderFileList, Key::returnKey, Flag::option, false},
        {Place::finderFileList, Key::returnKey, Flag::command, false},
        {Place::finderFileList, Key::returnKey, Flag::fn, false},
        {Place::renamingInFinder, Key::returnKey, 0, false},
        {Place::finderSearchField, Key::returnKey, 0, false},
        {Place::finderButton, Key::returnKey, 0, false},
        {Place::noAccessibilityAnswer, Key::returnKey, 0, false},
        {Place::anotherApplication, Key::returnKey, 0, false},
        {Place::finderFileList, Key::keypadEnter, 0, false},
        {Place::finderFileList, Key::o, 0, false},
        {Place::finderFileList, Key::deleteKey, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.place) + ", key " + std::to_string(c.key) + ", flags " +
                     std::to_string(c.flags));
        at(c.place);
        // A converted press keeps its own flags and gains Command: Return with Caps Lock comes out
        // as O with Caps Lock and Command. Other rows must come out as they went in.
        const std::int64_t key = c.converted ? Key::o : c.key;
        const platform::EventFlags flags = c.converted ? (c.flags | Flag::command) : c.flags;
        expectKey(down(c.key, c.flags), key, flags);
        EXPECT_EQ(service->isOpening(), c.converted);
        // The release is converted like the press, so the application in front sees a matching O
        // down and O up.
        expectKey(up(c.key, c.flags), key, flags);
        EXPECT_FALSE(service->isOpening());
    }
    // Three rows convert, giving three conversion lines. Releases log nothing, and the first line
    // comes from the fixture starting the service.
    EXPECT_EQ(sim.log->messages("FinderOpenWithReturn"),
              (std::vector<std::string>{
                  "Finder Return monitoring started", "Converted Finder Return to Command-O",
                  "Converted Finder Return to Command-O", "Converted Finder Return to Command-O"}));
}

TEST_F(ReturnKey, HoldingReturnOpensOnceAndDropsEveryRepeatUntilReturnIsReleased) {
    expectKey(down(Key::returnKey), Key::o, Flag::command);
    EXPECT_FALSE(down(Key::returnKey, 0, true));
    EXPECT_FALSE(down(Key::a, 0, true));  // any key's repeat while Return is held
    expectKey(down(Key::a), Key::a, 0);   // a fresh press of another key is not a repeat
    expectKey(up(Key::a), Key::a, 0);
    // Pressing and releasing A in between does not end the opening state; the release of Return
    // does.
    EXPECT_TRUE(service->isOpening());
    expectKey(up(Key::returnKey), Key::o, Flag::command);
    // With Return released, a repeat is no longer dropped. It is not converted either, even in a
    // file list, because a conversion needs a fresh press.
    expectKey(down(Key::returnKey, 0, true), Key::returnKey, 0);
}

TEST_F(ReturnKey, AReturnKeyUpWithoutAConvertedPressPassesUnchanged) {
    expectKey(up(Key::returnKey), Key::returnKey, 0);
    expectKey(up(Key::returnKey, Flag::shift), Key::returnKey, Flag::shift);
}

TEST_F(ReturnKey, TheContextIsTakenForEveryKeyDownThatIsNotADroppedRepeat) {
    // Counted from here because only the differences matter, whatever was asked during setup.
    const int before = sim.workspace->frontmostQueries();
    down(Key::a);
    down(Key::c, Flag::command);
    up(Key::returnKey);
    // Two key downs cost two queries; the key up costs none.
    EXPECT_EQ(sim.workspace->frontmostQueries(), before + 2);
    down(Key::returnKey);
    down(Key::a, 0, true);  // dropped before the context is asked for
    EXPECT_EQ(sim.workspace->frontmostQueries(), before + 3);
}

TEST_F(ReturnKey, StartingAndStoppingForgetAConversionInProgress) {
    down(Key::returnKey);
    service->cleanup();
    EXPECT_FALSE(service->isOpening());
    service->activate();
    // Had the conversion survived the restart, this release would come out as Command-O with no O
    // press before it.
    expectKey(up(Key::returnKey), Key::returnKey, 0);
    EXPECT_EQ(
        sim.log->messages("FinderOpenWithReturn"),
        (std::vector<std::string>{"Finder Return monitoring started", "Converted Finder Return to Command-O",
                                  "Finder Return monitoring stopped", "Finder Return monitoring started"}));
}

TEST_F(ReturnKey, ATapDisabledWhileReturnIsHeldForgetsTheConversion) {
    expectKey(down(Key::returnKey), Key::o, Flag::command);
    // The system switches the tap off; Return's release goes by unseen.
    sim.eventTaps->disableBySystem(sim.eventTaps->taps().at(0).ref,
                                   platform::EventType::tapDisabledByUserInput);
    EXPECT_FALSE(service->isOpening());
    at(Place::anotherApplication);
    // If the opening state were still set, this repeat would be dropped, as it is while Return is
    // held.
    expectKey(down(Key::a, 0, true), Key::a, 0);  // other keys repeat again
}

TEST(FinderOpenWithReturnFeature, NamesTheTweakAndItsCleanupStopsTheTap) {
    // The helper builds its own simulated session, so this test needs no fixture.
    expectFinderKeyFeature<FinderOpenWithReturnFeature, FinderOpenWithReturnViewModel,
                           FinderOpenWithReturnService>("finder-open-with-return", "Open Files with Return",
                                                        FeatureCategory::finder);
}
