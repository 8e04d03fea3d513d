/*
 * Tests how global keyboard shortcuts are tied to actions: registering, replacing and removing hot
 * keys with a simulated hot key system, and running an action's handler when its combination is
 * pressed. Refusals take two ways. What the manager can decide itself is thrown as
 * GlobalShortcutError before the system is asked; what the system decides arrives through a
 * callback, at once or, while answers are held, later. A press is queued on the main loop, which
 * then runs the handler, so a test has to drain the loop before it looks at what ran.
 */
#include <gtest/gtest.h>

#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimMainLoop.h"
#include "utilities/shortcuts/GlobalShortcutManager.h"

using namespace velmo;
using platform::HotKeyCombination;
using M = KeyboardShortcut::Modifiers;
using Case = GlobalShortcutError::Case;

namespace {

// Declaration order is construction order and matters here: system is built on loop, and manager
// on system. ran collects the actions in the order in which their handlers ran.
struct ShortcutsTest : ::testing::Test {
    std::shared_ptr<platform::sim::SimMainLoop> loop = std::make_shared<platform::sim::SimMainLoop>();
    std::shared_ptr<platform::sim::SimHotKeys> system = std::make_shared<platform::sim::SimHotKeys>(loop);
    std::shared_ptr<GlobalShortcutManager> manager = GlobalShortcutManager::make(system);
    std::vector<ShortcutAction> ran;

    // Every action gets a handler up front, so an action missing from ran means that no press
    // reached it, not that it had no handler. The action is captured by value because the loop
    // variable is gone by the time the handler runs.
    void SetUp() override {
        for (auto action : allShortcutActions)
            manager->handlers[action] = [this, action] { ran.push_back(action); };
    }
    // The user presses the combination; the handler runs in a later main-loop task.
    bool press(const KeyboardShortcut& s) {
        // Whether a hot key took the press is known at once, before the handler has run. Draining
        // the loop afterwards lets callers check ran directly.
        const bool taken = system->press({s.keyCode, s.modifiers.rawValue});
        loop->runUntilIdle();
        return taken;
    }
    // Registers and returns what the system answered.
    std::optional<ShortcutRegistration> registration(const KeyboardShortcut& s, ShortcutAction action) {
        // Stays empty until the callback comes. The callback refers to this local, so the helper
        // is for answers that arrive during the call; the tests that hold answers back pass their
        // own callback, writing to a vector that outlives the wait.
        std::optional<ShortcutRegistration> answer;
        manager->registerShortcut(s, action, [&answer](ShortcutRegistration r) { answer = r; });
        return answer;
    }
    Case refusal(const KeyboardShortcut& s, ShortcutAction action) {
        try {
            manager->registerShortcut(s, action);
        } catch (const GlobalShortcutError& error) {
            return error.errorCase();
        }
        // Reached only when nothing was thrown. The test is marked as failed here, so the value
        // returned next merely satisfies the signature, even where the caller expects invalid.
        ADD_FAILURE() << "registered " << s.displayName();
        return Case::invalid;
    }
};

const KeyboardShortcut kOptionCommandSpace(49, M::command | M::option);
const KeyboardShortcut kCommandShiftK(40, M::command | M::shift);

}  // namespace

TEST_F(ShortcutsTest, APressRunsTheHandlerOfTheActionWithThatIdentifierAfterTheCallback) {
    manager->registerShortcut(kOptionCommandSpace, ShortcutAction::closeAllFinderWindows);
    manager->registerShortcut(kCommandShiftK, ShortcutAction::pickColor);
    // ASSERT and not EXPECT, since the lines below index into the list.
    ASSERT_EQ(system->registrations().size(), 2u);
    EXPECT_EQ(system->registrations()[0].identifier, 14u);
    EXPECT_EQ(system->registrations()[0].description, "Close All File Manager Windows");

    // Pressed on the system directly, because the press helper would drain the loop and hide the
    // moment checked next.
    ASSERT_TRUE(system->press({49, M::command | M::option}));
    EXPECT_TRUE(ran.empty());  // handed to the main loop, not run inside the press
    loop->runUntilIdle();
    EXPECT_EQ(ran, (std::vector<ShortcutAction>{ShortcutAction::closeAllFinderWindows}));
    // Display names say Super for command and Alt for option. The order of the names comes from
    // displayName, as the combined modifier bits carry none.
    EXPECT_EQ(kOptionCommandSpace.displayName(), "Super+Alt+Space");

    // Only the identifier selects; an identifier of no action does nothing.
    manager->invoke(10);
    manager->invoke(99);
    // The loop is not run between invoke and this check, so invoke runs the handler at once,
    // unlike a press. The press gave one entry, identifier 10 adds pickColor and 99 adds nothing,
    // which makes 2.
    EXPECT_EQ(ran.back(), ShortcutAction::pickColor);
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(ShortcutsTest, InvalidShortcutsAreRefusedBeforeTheSystemIsAsked) {
    // The cases are: no modifier at all; key codes 36 and 200, refused even with command; the bit
    // 0x40 alone; and 0x40 beside command, which shows that one accepted modifier does not make up
    // for a refused bit.
    EXPECT_EQ(refusal(KeyboardShortcut(49, 0), ShortcutAction::clearClipboard), Case::invalid);
    EXPECT_EQ(refusal(KeyboardShortcut(36, M::command), ShortcutAction::clearClipboard), Case::invalid);
    EXPECT_EQ(refusal(KeyboardShortcut(200, M::command), ShortcutAction::clearClipboard), Case::invalid);
    EXPECT_EQ(refusal(KeyboardShortcut(49, 0x40), ShortcutAction::clearClipboard), Case::invalid);
    EXPECT_EQ(refusal(KeyboardShortcut(49, M::command | 0x40), ShortcutAction::clearClipboard),
              Case::invalid);
    EXPECT_EQ(system->registerAttempts(), 0);
    EXPECT_STREQ(GlobalShortcutError(Case::invalid).what(),
                 "Shortcut harus pake minimal satu tombol: Super, Alt, Ctrl, atau Shift.");
}

TEST_F(ShortcutsTest, RegisteringTheSameShortcutTwiceChangesNothing) {
    manager->registerShortcut(kCommandShiftK, ShortcutAction::sleepDisplays);
    // The combination already belongs to this same action, so the call neither throws
    // alreadyAssigned nor asks the system again; the attempts stay at 1.
    manager->registerShortcut(kCommandShiftK, ShortcutAction::sleepDisplays);
    EXPECT_EQ(system->registerAttempts(), 1);
    EXPECT_EQ(system->registrations().size(), 1u);
}

TEST_F(ShortcutsTest, AChangeTheSystemRefusesKeepsTheOldShortcutWorking) {
    manager->registerShortcut(kCommandShiftK, ShortcutAction::toggleSoundMute);
    system->takeBySystem({49, M::command | M::option});
    // The refusal comes as a callback value and not as an exception, because the manager learns of
    // it only from the system.
    EXPECT_EQ(registration(kOptionCommandSpace, ShortcutAction::toggleSoundMute), ShortcutRegistration::unavailable);
    EXPECT_STREQ(GlobalShortcutError(Case::unavailable).what(),
                 "Shortcut ini udah dipake desktop atau aplikasi lain. Coba kombinasi lain.");
    EXPECT_EQ(manager->registeredShortcuts().at(ShortcutAction::toggleSoundMute), kCommandShiftK);
    EXPECT_TRUE(press(kCommandShiftK));
    EXPECT_EQ(ran, (std::vector<ShortcutAction>{ShortcutAction::toggleSoundMute}));

    // A refused first registration leaves the action without a hot key.
    EXPECT_EQ(registration(kOptionCommandSpace, ShortcutAction::pickColor), ShortcutRegistration::unavailable);
    EXPECT_FALSE(manager->registeredShortcuts().count(ShortcutAction::pickColor));
}

// A desktop that asks the user answers later; the old shortcut is given up while it asks.
TEST_F(ShortcutsTest, AHeldBackRefusalGivesUnavailableAndThePreviousShortcutFiresAgain) {
    manager->registerShortcut(kCommandShiftK, ShortcutAction::toggleSoundMute);
    // Switched on after the first registration, so that one is answered at once and there is a
    // working shortcut for the refusal to bring back.
    system->holdAnswers(true);
    std::vector<ShortcutRegistration> answers;
    manager->registerShortcut(kOptionCommandSpace, ShortcutAction::toggleSoundMute,
                              [&](ShortcutRegistration r) { answers.push_back(r); });
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(manager->isPending(ShortcutAction::toggleSoundMute));
    EXPECT_FALSE(press(kCommandShiftK));
    // Another action cannot ask for the combination while it is asked for.
    EXPECT_EQ(refusal(kOptionCommandSpace, ShortcutAction::pickColor), Case::alreadyAssigned);

    // Ends the holding for new requests before the held one is refused, so the old shortcut can be
    // registered again without waiting. The request already held still needs answerHeld.
    system->holdAnswers(false);
    system->answerHeld(false);
    EXPECT_EQ(answers, (std::vector<ShortcutRegistration>{ShortcutRegistration::unavailable}));
    EXPECT_FALSE(manager->isPending(ShortcutAction::toggleSoundMute));
    EXPECT_EQ(manager->registeredShortcuts().at(ShortcutAction::toggleSoundMute), kCommandShiftK);
    EXPECT_TRUE(press(kCommandShiftK));
    EXPECT_EQ(ran, (std::vector<ShortcutAction>{ShortcutAction::toggleSoundMute}));
}

TEST_F(ShortcutsTest, ANewerRequestSupersedesAPendingOneWhoseAnswerIsDropped) {
    system->holdAnswers(true);
    std::vector<ShortcutRegistration> first, second;
    manager->registerShortcut(kCommandShiftK, ShortcutAction::pickColor,
                              [&](ShortcutRegistration r) { first.push_back(r); });
    manager->registerShortcut(kOptionCommandSpace, ShortcutAction::pickColor,
                              [&](ShortcutRegistration r) { second.push_back(r); });
    // The older callback is told as soon as the newer request is made, without waiting for the
    // system.
    EXPECT_EQ(first, (std::vector<ShortcutRegistration>{ShortcutRegistration::superseded}));
    // Superseding does not withdraw the request from the system: both are still held, and they are
    // answered in the order in which they were made.
    ASSERT_EQ(system->heldCount(), 2u);

    system->answerHeld(true);  // the superseded one: granted, and given back at once
    EXPECT_TRUE(system->registrations().empty());
    EXPECT_FALSE(manager->registeredShortcuts().count(ShortcutAction::pickColor));
    // The first grant was for the same action, yet the newer callback stays silent: an answer
    // belongs to its request, not just to its action.
    EXPECT_TRUE(second.empty());
    system->answerHeld(true);
    EXPECT_EQ(second, (std::vector<ShortcutRegistration>{ShortcutRegistration::registered}));
    ASSERT_EQ(system->registrations().size(), 1u);
    EXPECT_EQ(system->registrations()[0].description, "Pick Color");
    EXPECT_FALSE(press(kCommandShiftK));
    EXPECT_TRUE(press(kOptionCommandSpace));
    EXPECT_EQ(ran, (std::vector<ShortcutAction>{ShortcutAction::pickColor}));

    // Removing the action drops a pending request too; a manager that is gone gives back what is
    // granted after it.
    system->holdAnswers(true);
    manager->registerShortcut(kCommandShiftK, ShortcutAction::minimizeAll);
    // Frees the combination although its answer is still held, so showDesktop can ask for the same
    // one next without alreadyAssigned. Once the manager is gone both held requests are granted,
    // and the empty list at the end shows that neither grant, nor the hot key of pickColor, is
    // left behind.
    manager->unregister(ShortcutAction::minimizeAll);
    manager->registerShortcut(kCommandShiftK, ShortcutAction::showDesktop);
    manager.reset();
    system->answerHeld(true);
    system->answerHeld(true);
    EXPECT_TRUE(system->registrations().empty());
}

TEST_F(ShortcutsTest, ACombinationThatAnotherActionHasIsRefusedAndNothingChanges) {
    manager->registerShortcut(kCommandShiftK, ShortcutAction::minimizeAll);
    manager->registerShortcut(kOptionCommandSpace, ShortcutAction::showDesktop);
    // The conflict is found before anything is given up: showDesktop keeps its own combination,
    // and the attempts stay at 2, one for each registration above.
    EXPECT_EQ(refusal(kCommandShiftK, ShortcutAction::showDesktop), Case::alreadyAssigned);
    EXPECT_EQ(manager->registeredShortcuts().at(ShortcutAction::showDesktop), kOptionCommandSpace);
    EXPECT_EQ(manager->registeredShortcuts().at(ShortcutAction::minimizeAll), kCommandShiftK);
    EXPECT_EQ(system->registerAttempts(), 2);
    press(kOptionCommandSpace);
    press(kCommandShiftK);
    EXPECT_EQ(ran, (std::vector<ShortcutAction>{ShortcutAction::showDesktop, ShortcutAction::minimizeAll}));
}

TEST_F(ShortcutsTest, UnregisteredHotKeysNoLongerRunTheirHandlers) {
    manager->registerShortcut(kCommandShiftK, ShortcutAction::isolateWindow);
    manager->registerShortcut(kOptionCommandSpace, ShortcutAction::minimizeAll);
    manager->unregister(ShortcutAction::isolateWindow);
    EXPECT_FALSE(press(kCommandShiftK));
    EXPECT_TRUE(press(kOptionCommandSpace));
    // Unregistering everything keeps the handlers.
    manager->unregisterAll();
    EXPECT_FALSE(press(kOptionCommandSpace));
    EXPECT_TRUE(system->registrations().empty());
    // SetUp gave each action one handler, 16 in all. Since unregisterAll keeps them, registering
    // again below is enough to make a press work.
    EXPECT_EQ(manager->handlers.size(), 16u);
    EXPECT_EQ(ran, (std::vector<ShortcutAction>{ShortcutAction::minimizeAll}));
    // The freed combination can be had again.
    manager->registerShortcut(kCommandShiftK, ShortcutAction::centerAllWindows);
    // This combination belonged to isolateWindow earlier; the handler that runs follows the
    // current registration.
    EXPECT_TRUE(press(kCommandShiftK));
    EXPECT_EQ(ran.back(), ShortcutAction::centerAllWindows);
}

TEST_F(ShortcutsTest, WithoutHotKeysEveryRegistrationIsUnavailable) {
    system->setAvailable(false);
    // The fixture's manager was made while hot keys were available, so a second one is needed to
    // see a start without them. It installs no press handler.
    auto without = GlobalShortcutManager::make(system);
    EXPECT_FALSE(without->hasPressHandler());
    std::optional<ShortcutRegistration> answer;
    without->registerShortcut(kCommandShiftK, ShortcutAction::clearClipboard,
                              [&](ShortcutRegistration r) { answer = r; });
    // Reported through the callback like a refusal by a working system, so a caller handles both
    // in the same way.
    EXPECT_EQ(answer, ShortcutRegistration::unavailable);
    // An invalid shortcut is still reported as invalid.
    EXPECT_THROW(without->registerShortcut(KeyboardShortcut(36, 1), ShortcutAction::clearClipboard),
                 GlobalShortcutError);
}

TEST_F(ShortcutsTest, AManagerThatIsGoneLeavesNoHotKeyAndItsPendingPressesDoNothing) {
    manager->registerShortcut(kCommandShiftK, ShortcutAction::clearClipboard);
    // Pressed without draining the loop, so the task is still queued when the manager goes away.
    // The queued task must neither keep the manager alive nor run the handler afterwards.
    ASSERT_TRUE(system->press({40, M::command | M::shift}));
    manager.reset();
    loop->runUntilIdle();
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(system->registrations().empty());
    // The system outlives the manager here, so the manager has to take back its press handler as
    // well as its hot keys.
    EXPECT_EQ(system->handlerCount(), 0u);
}
