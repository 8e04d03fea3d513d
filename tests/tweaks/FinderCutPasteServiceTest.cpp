// Finder Cut & Paste on the simulated session: key presses pass the real tap frame and handler.
#include "FinderKeyTweakFixture.h"
#include "tweaks/finder_cut_paste/FinderClipboardState.h"
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"

using namespace std::chrono_literals;
using namespace velmo;
using namespace velmo::tweaks_tests;
using platform::InputEvent;
namespace Flag = platform::EventFlag;
namespace Key = platform::KeyCode;

namespace {

// Where the change count of a confirmed cut is stored. It is spelled out here instead of taken
// from the service, so a changed key fails these tests; the stored value is shared with another
// process.
constexpr auto kPendingKey = "finder.cutPaste.pendingChangeCount";

// What comes out of the tap for one press and its release. An empty member means that the event
// was dropped.
struct Press {
    std::optional<InputEvent> down;
    std::optional<InputEvent> up;
};

// Key presses carry Command unless they say otherwise.
struct CutPaste : FinderKeySession<Flag::command> {
    std::shared_ptr<platform::sim::SimDefaults> suite = sim.defaults->domain("QR2741M509.com.quintel.Velmo");
    std::shared_ptr<FinderCutPasteService> service =
        FinderCutPasteService::make(sim.host(), finderContext(), sim.pasteboard, suite);

    void SetUp() override { start(*service); }

    // Plays a whole key press and acts as Finder in between: the copy follows the key down that
    // was delivered, not the one typed, so a converted Command-X copies too. Tests that call down
    // directly must simulate the copy themselves.
    Press press(std::int64_t key, platform::EventFlags flags = Flag::command) {
        Press p;
        p.down = down(key, flags);
        // Finder copies the selection when Command-C reaches it.
        if (p.down && p.down->keyCode == Key::c && p.down->flags == Flag::command && hasSelection)
            sim.pasteboard->simulateCopy();
        p.up = up(key, flags);
        return p;
    }
    // A Command-X in Finder's file list that Finder has copied and the tweak confirmed.
    void confirmedCut() {
        // Relies on the file list being in front and on hasSelection; otherwise no cut is
        // confirmed and the ASSERT below fails.
        press(Key::x);
        sim.mainLoop->advance(FinderCutPasteService::confirmationDelay);
        ASSERT_TRUE(service->cutClipboardChangeCount());
    }

    // When false, a delivered Command-C copies nothing and the pasteboard's change count stays as
    // it was.
    bool hasSelection = true;
};

}  // namespace

TEST_F(CutPaste, CommandXInAFinderFileListBecomesATrackedCopyConfirmedAfterAShortWhile) {
    const auto p = press(Key::x);
    expectKey(p.down, Key::c, Flag::command);
    // The release is rewritten like the press, so Finder never sees X come up without having gone
    // down.
    expectKey(p.up, Key::c, Flag::command);
    // The cut is known to the service at once, but the shared suite gets it only after the
    // confirmation delay.
    EXPECT_TRUE(service->isCutPending());
    EXPECT_FALSE(suite->contains(kPendingKey));
    // The two steps close in on the delay: nothing is written at 149 ms, and the count is there at
    // 150 ms.
    sim.mainLoop->advance(149ms);
    EXPECT_FALSE(suite->contains(kPendingKey));
    sim.mainLoop->advance(1ms);
    EXPECT_EQ(suite->integer(kPendingKey), sim.pasteboard->changeCount());
    EXPECT_EQ(service->cutClipboardChangeCount(), sim.pasteboard->changeCount());
    EXPECT_TRUE(sim.log->contains("FinderCutPaste", platform::LogLevel::debug,
                                  "Converted Finder Cmd+X to a tracked copy"));
}

TEST_F(CutPaste, CommandXOutsideAFinderFileViewIsAnOrdinaryCut) {
    const std::vector<std::pair<std::string, std::function<void()>>> places = {
        {"renaming a file", [&] { sim.accessibility->focus("AXTextField"); }},
        {"the search field", [&] { sim.accessibility->focus("AXTextField", "AXSearchField"); }},
        {"a search-field group", [&] { sim.accessibility->focus("AXGroup", "AXSearchField"); }},
        {"a button", [&] { sim.accessibility->focus("AXButton"); }},
        {"no Accessibility answer",
         [&] { sim.accessibility->failFocusedElement(platform::AccessibilityError::apiDisabled); }},
        {"another application", [&] { sim.workspace->bringToFront("com.example.Editor"); }},
    };
    for (const auto& [name, place] : places) {
        SCOPED_TRACE(name);
        // Sets the file list again first, so that each place starts from the same state and not
        // from the one before it.
        at(Place::finderFileList);
        place();
        const auto p = press(Key::x);
        expectKey(p.down, Key::x, Flag::command);
        expectKey(p.up, Key::x, Flag::command);
        // Far beyond the 150 ms delay, so a confirmation that was wrongly scheduled would have
        // shown by now.
        sim.mainLoop->advance(1s);
        EXPECT_FALSE(service->isCutPending());
        EXPECT_FALSE(suite->contains(kPendingKey));
    }
}

TEST_F(CutPaste, ACutThatCopiedNothingIsDroppedWithoutWritingTheKey) {
    // With nothing selected the change count does not move, and that is how the service can tell
    // that the converted copy had no effect.
    hasSelection = false;
    press(Key::x);
    sim.mainLoop->advance(150ms);
    EXPECT_FALSE(service->isCutPending());
    EXPECT_FALSE(suite->contains(kPendingKey));
}

TEST_F(CutPaste, CommandVAfterAConfirmedCutBecomesMoveItemHere) {
    confirmedCut();
    const auto p = press(Key::v);
    // Option is added to the paste because Finder takes Option-Command-V as Move Item Here.
    expectKey(p.down, Key::v, Flag::command | Flag::option);
    expectKey(p.up, Key::v, Flag::command | Flag::option);
    // The cut is used up by one move. A second move would look for files that are no longer at
    // their old place.
    EXPECT_FALSE(service->isCutPending());
    EXPECT_FALSE(suite->contains(kPendingKey));
    EXPECT_TRUE(sim.log->contains("FinderCutPaste", platform::LogLevel::debug,
                                  "Converted Finder Cmd+V to Move Item Here"));

    // The next paste is an ordinary one.
    const auto again = press(Key::v);
    expectKey(again.down, Key::v, Flag::command);
}

TEST_F(CutPaste, CommandVEndsThePendingCutAsAPlainPasteWhenItCannotMove) {
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"something else was copied", [&] { sim.pasteboard->simulateCopy(); }},
        {"another application", [&] { sim.workspace->bringToFront("com.example.Editor"); }},
        {"no Accessibility answer",
         [&] { sim.accessibility->failFocusedElement(platform::AccessibilityError::cannotComplete); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        at(Place::finderFileList);
        confirmedCut();
        // Applied only after the cut was confirmed, so it is the paste that has to notice the
        // change. A new copy, for instance, raises the change count above the recorded one.
        change();
        const auto p = press(Key::v);
        expectKey(p.down, Key::v, Flag::command);
        expectKey(p.up, Key::v, Flag::command);
        // The cut is given up even though nothing was moved, so a later Command-V back in the file
        // list does not move files unexpectedly.
        EXPECT_FALSE(service->isCutPending());
        EXPECT_FALSE(suite->contains(kPendingKey));
    }
}

TEST_F(CutPaste, PastesWithOtherModifiersPassAndKeepTheCut) {
    confirmedCut();
    for (const auto flags : {Flag::command | Flag::shift, Flag::command | Flag::option,
                             Flag::command | Flag::control, Flag::command | Flag::fn}) {
        const auto p = press(Key::v, flags);
        expectKey(p.down, Key::v, flags);
        expectKey(p.up, Key::v, flags);
        // The same cut has to survive all four pastes, since it was made only once, before the
        // loop.
        EXPECT_TRUE(service->isCutPending()) << std::hex << flags;
    }
    EXPECT_TRUE(suite->contains(kPendingKey));
    // Caps Lock is not a modifier here.
    expectKey(press(Key::v, Flag::command | Flag::capsLock).down, Key::v,
              Flag::command | Flag::capsLock | Flag::option);
}

TEST_F(CutPaste, EscapeAndCommandCEndThePendingCutAndPassUnchanged) {
    for (const auto& [key, flags] : {std::pair{Key::escape, platform::EventFlags{0}},
                                     std::pair{Key::escape, Flag::shift}, std::pair{Key::c, Flag::command}}) {
        at(Place::finderFileList);
        confirmedCut();
        sim.workspace->bringToFront("com.example.Editor");  // whatever is in front
        // Taken after the cut, so this is the very count that the cut was recorded with.
        const auto count = sim.pasteboard->changeCount();
        const auto p = press(key, flags);
        expectKey(p.down, key, flags);
        EXPECT_FALSE(service->isCutPending()) << key;
        EXPECT_FALSE(suite->contains(kPendingKey)) << key;
        sim.pasteboard->setChangeCount(count);  // the Command-C copy lands elsewhere; the cut stays gone
    }
    // Escape without a pending cut changes nothing.
    const auto writes = suite->writeCount();
    expectKey(press(Key::escape, 0).down, Key::escape, 0);
    // With no cut to end, Escape must not cause a write to the shared suite.
    EXPECT_EQ(suite->writeCount(), writes);
}

TEST_F(CutPaste, HoldingCommandXConvertsTheFirstPressAndDropsItsRepeats) {
    expectKey(down(Key::x), Key::c, Flag::command);
    sim.pasteboard->simulateCopy();
    // Dropped, because each repeat would otherwise reach Finder as a further copy and raise the
    // change count again.
    EXPECT_FALSE(down(Key::x, Flag::command, true));
    EXPECT_FALSE(down(Key::x, Flag::command, true));
    expectKey(up(Key::x), Key::c, Flag::command);
    // The rewrite lasts from the press to its release. Once it is cleared, repeats of any key pass
    // again.
    EXPECT_EQ(service->activeTransform(), std::nullopt);
    // Repeats while nothing is being rewritten pass unchanged.
    expectKey(down(Key::a, 0, true), Key::a, 0);
    const auto repeat = down(Key::x, Flag::command, true);
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->keyCode, Key::x);
}

TEST_F(CutPaste, ATapDisabledWhileCommandXIsHeldForgetsTheRewriteButKeepsTheCut) {
    expectKey(down(Key::x), Key::c, Flag::command);
    sim.pasteboard->simulateCopy();
    sim.mainLoop->advance(FinderCutPasteService::confirmationDelay);
    // The system switches the tap off; X's release goes by unseen.
    sim.eventTaps->disableBySystem(sim.eventTaps->taps().at(0).ref);
    // Only the memory of the held key goes. If it stayed, the service would keep waiting for a
    // release that it has already missed and would go on dropping repeats.
    EXPECT_EQ(service->activeTransform(), std::nullopt);
    at(Place::anotherApplication);
    expectKey(down(Key::a, 0, true), Key::a, 0);  // other keys repeat again
    at(Place::finderFileList);
    EXPECT_TRUE(service->isCutPending());
    // The confirmed cut did not depend on the held key, so the paste still becomes a move.
    expectKey(press(Key::v).down, Key::v, Flag::command | Flag::option);
}

TEST_F(CutPaste, AKeyPressBeforeTheConfirmationEndsTheUnconfirmedCut) {
    expectKey(down(Key::x), Key::c, Flag::command);
    sim.pasteboard->simulateCopy();
    // The release of X does not end the cut; it is the next key down that does.
    up(Key::x);
    sim.mainLoop->advance(50ms);
    press(Key::a, 0);
    EXPECT_FALSE(service->isCutPending());
    // 50 + 100 ms reach the 150 ms at which the cut would have been confirmed. Nothing is written,
    // so the ended cut is not confirmed late.
    sim.mainLoop->advance(100ms);
    EXPECT_FALSE(suite->contains(kPendingKey));
    // The pasteboard still holds the copied files, but with the cut gone they are copied and not
    // moved.
    expectKey(press(Key::v).down, Key::v, Flag::command);
}

TEST_F(CutPaste, ACutRecordedByAnotherProcessForTheCurrentPasteboardIsMovedByCommandV) {
    sim.pasteboard->simulateCopy();
    // Only the stored count is set, with no Command-X seen by this service. A match with the
    // pasteboard's current count is enough for a move.
    suite->set(kPendingKey, sim.pasteboard->changeCount());  // the extension's Cut
    expectKey(press(Key::v).down, Key::v, Flag::command | Flag::option);
    EXPECT_FALSE(suite->contains(kPendingKey));

    // A count that no longer matches the pasteboard is stale and goes at the next key press.
    suite->set(kPendingKey, sim.pasteboard->changeCount() - 1);
    expectKey(press(Key::v).down, Key::v, Flag::command);
    EXPECT_FALSE(suite->contains(kPendingKey));
}

TEST_F(CutPaste, StartingAndStoppingForgetEveryCut) {
    confirmedCut();
    // Leaves V down, so that the stop happens in the middle of a rewrite.
    expectKey(down(Key::v), Key::v, Flag::command | Flag::option);
    service->deactivate();
    EXPECT_EQ(service->activeTransform(), std::nullopt);
    EXPECT_TRUE(sim.eventTaps->taps().empty());

    // Written while the service is stopped, and it matches the pasteboard, so it would count as a
    // pending cut. The start has to remove it nonetheless.
    suite->set(kPendingKey, sim.pasteboard->changeCount());
    service->activate();
    EXPECT_FALSE(service->isCutPending());
    EXPECT_FALSE(suite->contains(kPendingKey));
    // One cut was made in this test, and the number outlives both the stop and the new start.
    EXPECT_EQ(service->cutSequence(), 1);  // never reset
}

TEST_F(CutPaste, WithoutTheSharedSuiteCutAndPasteStillWorkInsideTheApplication) {
    // Stops the fixture's service first, so that its tap neither rewrites the keys meant for the
    // second service nor touches the suite.
    service->cleanup();
    // Read after the cleanup, so that writes made by the stop itself are not counted.
    const auto writes = suite->writeCount();
    auto alone = FinderCutPasteService::make(
        sim.host(), std::make_shared<SystemFinderContextProvider>(sim.workspace, sim.accessibility),
        sim.pasteboard, nullptr);
    alone->activate();
    press(Key::x);
    sim.mainLoop->advance(150ms);
    // The cut is remembered in the service itself, which is enough to turn the paste into a move
    // without a stored count.
    expectKey(press(Key::v).down, Key::v, Flag::command | Flag::option);
    alone->cleanup();
    EXPECT_EQ(suite->writeCount(), writes);
}

TEST(FinderClipboardState, APendingCutIsTheStoredCountOfTheCurrentPasteboard) {
    platform::sim::SimDefaults suite("QR2741M509.com.quintel.Velmo");
    EXPECT_FALSE(FinderClipboardState::isPendingCut(5, suite));
    // Asking when nothing is stored must not write, since the question can come with every key
    // press.
    EXPECT_EQ(suite.writeCount(), 0u);

    suite.set(kPendingKey, 5);
    EXPECT_TRUE(FinderClipboardState::isPendingCut(5, suite));
    EXPECT_TRUE(suite.contains(kPendingKey));
    // The stored 5 does not match the current 6, so the answer is no, and the question itself
    // removes the stale value.
    EXPECT_FALSE(FinderClipboardState::isPendingCut(6, suite));
    EXPECT_FALSE(suite.contains(kPendingKey));

    // A value of another type counts as no value.
    for (const platform::PropertyValue& other :
         {platform::PropertyValue("5"), platform::PropertyValue(5.0), platform::PropertyValue(true)}) {
        // The text, the floating-point number and the boolean are close to a valid 5 or could be
        // converted to an integer, yet none of them may be taken for a count.
        suite.set(kPendingKey, other);
        const auto writes = suite.writeCount();
        EXPECT_FALSE(FinderClipboardState::isPendingCut(5, suite));
        // Unlike a stale count, a value of another type triggers no write; the count is taken
        // after the set above, so only the question is measured.
        EXPECT_EQ(suite.writeCount(), writes);
    }
}
