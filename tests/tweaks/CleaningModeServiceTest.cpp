// Cleaning Mode and Cat Mode on the simulated session: the covers and notices, the ways out, and
// activations that fail without leaving anything shown or blocked.
#include <gtest/gtest.h>

#include "platform/sim/SimHost.h"
#include "tweaks/cleaning_mode/CleaningModeService.h"

using namespace std::chrono_literals;
using namespace velmo;
using platform::EventTapLocation;
using platform::EventType;
using platform::InputEvent;
using platform::LogLevel;
using platform::OverlayStyle;
using platform::Permission;
using platform::Rect;
using platform::Screen;

namespace {

// The whole detail text of a full cover for a three-minute run, shared by several tests. It
// contains the minute count, so comparing it also checks which duration the service settled on.
const std::string kFullDetail3 =
    "Keyboard & mouse lagi dikunci. Otomatis keluar dalam 3 menit. Kalau perlu, Velmo tetep bisa dihentiin "
    "dari konsol teks (Ctrl+Alt+F3).";

struct Mode : ::testing::Test {
    platform::sim::SimHost sim;
    // Read by the service through a callback, so a test can change it between two activations of
    // the same service.
    int minutes = 3;
    // Counts the times the service ended the mode on its own; a plain deactivate() must leave it
    // alone.
    int selfEnds = 0;

    void SetUp() override {
        // Activation needs both permissions, so every test starts with them granted and takes away
        // only what it is about.
        sim.permissions->setGranted(Permission::accessibility, true);
        sim.permissions->setGranted(Permission::inputMonitoring, true);
    }
    std::shared_ptr<CleaningModeService> make(bool showsOverlay, platform::Host host) {
        // The callbacks capture the fixture, so a service must not be used after its test has
        // ended. Taking the host as a parameter lets a test swap a single part of it, such as the
        // main loop.
        auto service = CleaningModeService::make(
            host, [this] { return minutes; }, showsOverlay);
        service->setOnEmergencyDeactivation([this] { ++selfEnds; });
        return service;
    }
    std::shared_ptr<CleaningModeService> make(bool showsOverlay = true) {
        return make(showsOverlay, sim.host());
    }

    std::string activationError(CleaningModeService& service) {
        try {
            service.activate();
        } catch (const std::exception& error) {
            return error.what();
        }
        // A success comes back as text too, so an activation that wrongly succeeds shows up as a
        // readable mismatch against the expected message.
        return "activated";
    }
    // Nothing shown, nothing blocked, nothing armed.
    void expectNothingLeft(const CleaningModeService& service, const std::string& context) {
        EXPECT_FALSE(service.isActive()) << context;
        EXPECT_TRUE(sim.overlayWindows->openWindows().empty()) << context;
        EXPECT_FALSE(sim.overlayWindows->isCursorHidden()) << context;
        // An observer left behind would go on reacting to screen changes after the mode has ended.
        EXPECT_EQ(sim.notifications->observerCount(platform::kScreenParametersDidChangeNotification), 0u)
            << context;
        EXPECT_TRUE(sim.eventTaps->taps().empty()) << context;
        EXPECT_FALSE(service.hasAutomaticExitTask()) << context;
        EXPECT_FALSE(service.hasHealthTask()) << context;
        // input() tells whether the event got through: true when nobody swallowed it, false when a
        // tap did. Sending a real key checks the effect, beyond the list of taps being empty.
        EXPECT_TRUE(sim.eventTaps->input(keyDown())) << context;
    }
    static InputEvent keyDown() { return InputEvent::keyboard(EventType::keyDown, 0); }
    void pressCommandSixTimes() {
        std::chrono::nanoseconds at = 50s;
        for (int i = 0; i < 6; ++i) {
            InputEvent e;
            e.type = EventType::flagsChanged;
            e.keyCode = 55;
            e.flags = platform::EventFlag::command;
            // The time is advanced before it is used, so the presses fall at 50.3 s, 50.6 s and so
            // on up to 51.8 s, the first and last 1.5 s apart. Each release reuses the event with
            // its flags cleared and the timestamp of its press.
            e.timestamp = static_cast<std::uint64_t>((at += 300ms).count());
            sim.eventTaps->input(e);
            e.flags = 0;
            sim.eventTaps->input(e);
        }
    }
};

// A main loop whose timers refuse to be set, and that notes what was blocked when they were asked for.
struct RefusingTimers : platform::MainLoop {
    // Does the real work: whatever is not refused is forwarded to it, so virtual time stays that
    // of the simulated host. It has to be set before the loop is used, and so does onSchedule, as
    // calling an empty std::function throws.
    std::shared_ptr<platform::sim::SimMainLoop> inner;
    std::function<void()> onSchedule;
    bool refuse = false;

    void post(Task task) override { inner->post(std::move(task)); }
    platform::Cancellable after(Duration delay, Task task) override {
        // Runs before the refusal, so a timer that is then refused has been noted as well.
        onSchedule();
        if (refuse) throw std::runtime_error("timer refused");
        return inner->after(delay, std::move(task));
    }
    platform::Cancellable every(Duration interval, Task task) override {
        onSchedule();
        if (refuse) throw std::runtime_error("timer refused");
        return inner->every(interval, std::move(task));
    }
    WallTime now() const override { return inner->now(); }
    ContinuousTime continuousNow() const override { return inner->continuousNow(); }
    bool isMainThread() const override { return true; }
};

}  // namespace

TEST_F(Mode, CleaningModeCoversEveryScreenInBlackHidesThePointerAndBlocksInput) {
    // The usable areas are smaller than the frames: on the first screen y 75 to 875 out of 0 to
    // 900. The covers have to take the whole frame, or strips at the top and bottom would stay
    // visible.
    sim.screens->setScreens({Screen{1, {0, 0, 1440, 900}, {0, 75, 1440, 800}, 60},
                             Screen{2, {1440, 20, 1920, 1080}, {1440, 60, 1920, 1040}, 60}});
    auto service = make();
    service->activate();
    service->activate();  // running already: nothing more

    const auto windows = sim.overlayWindows->openWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].display, 1u);
    EXPECT_EQ(windows[0].frame, (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(windows[1].display, 2u);
    EXPECT_EQ(windows[1].frame, (Rect{1440, 20, 1920, 1080}));
    for (const auto& w : windows) {
        EXPECT_TRUE(w.visible);
        EXPECT_EQ(w.content, (platform::OverlayContent{OverlayStyle::full, "Cleaning Mode",
                                                       "Tekan Super 6x buat keluar", kFullDetail3}));
    }
    EXPECT_TRUE(sim.overlayWindows->isCursorHidden());
    // Still one tap after two activate() calls, just as there are two windows and not four.
    EXPECT_EQ(sim.eventTaps->taps().size(), 1u);
    EXPECT_FALSE(sim.eventTaps->input(keyDown()));
    EXPECT_TRUE(service->isActive());
    EXPECT_TRUE(sim.log->contains("CleaningMode", LogLevel::info, "Cleaning Mode activated"));

    service->deactivate();
    expectNothingLeft(*service, "deactivated");
    EXPECT_EQ(selfEnds, 0);  // ended by its owner, not by itself
    EXPECT_TRUE(sim.log->contains("CleaningMode", LogLevel::info, "Cleaning Mode deactivated"));
}

TEST_F(Mode, CatModeShowsACompactNoticeInTheTopRightCornerAndKeepsThePointer) {
    minutes = 10;
    auto service = make(false);
    service->activate();
    const auto windows = sim.overlayWindows->openWindows();
    ASSERT_EQ(windows.size(), 1u);
    // 20 from the right and top edges of the usable area (0, 0, 1440, 875); y grows upwards.
    EXPECT_EQ(windows[0].frame, (Rect{1440 - 20 - 310, 875 - 20 - 90, 310, 90}));
    EXPECT_EQ(windows[0].content,
              (platform::OverlayContent{OverlayStyle::compact, "Cat Mode aktif", "Tekan Super 6x buat keluar",
                                        "Auto-exit dalam 10 menit."}));
    // The pointer stays visible although its clicks are swallowed: hiding it belongs to the full
    // cover only.
    EXPECT_FALSE(sim.overlayWindows->isCursorHidden());
    InputEvent click;
    click.type = EventType::leftMouseDown;
    EXPECT_FALSE(sim.eventTaps->input(click));  // clicks reach nobody
}

TEST_F(Mode, TheAutomaticExitEndsTheModeAfterTheMinutesWhichOutsideThePermittedOnesAreThree) {
    // Not a permitted duration, so 3 takes its place. The notice and the timer are both checked,
    // as they have to agree on the replaced value.
    minutes = 4;
    auto service = make();
    service->activate();
    EXPECT_EQ(sim.overlayWindows->openWindows().at(0).content.detail, kFullDetail3);
    // Brackets the exit to the millisecond: still active at 179,999 ms, ended at 180,000 ms.
    sim.mainLoop->advance(3min - 1ms);
    EXPECT_TRUE(service->isActive());
    sim.mainLoop->advance(1ms);
    expectNothingLeft(*service, "automatic exit");
    EXPECT_EQ(selfEnds, 1);
    EXPECT_TRUE(sim.log->contains("CleaningMode", LogLevel::notice,
                                  "Automatic safety exit triggered after 3 minutes"));

    // Each activation asks for the minutes again; a change of the wall clock does not move the exit.
    minutes = 1;
    service->activate();
    // The wall clock jumps a day ahead, yet the exit still comes after 60 s of elapsed time:
    // active at 59 s, ended one second later.
    sim.mainLoop->setWallClock(sim.mainLoop->now() + 24h);
    sim.mainLoop->advance(59s);
    EXPECT_TRUE(service->isActive());
    sim.mainLoop->advance(1s);
    EXPECT_FALSE(service->isActive());
    EXPECT_EQ(selfEnds, 2);
}

TEST_F(Mode, SixCommandPressesOrADisabledTapEndTheModeByItself) {
    auto service = make();
    service->activate();
    pressCommandSixTimes();
    // Runs whatever the gesture left queued on the main loop before the end state is looked at.
    sim.mainLoop->runUntilIdle();
    expectNothingLeft(*service, "exit gesture");
    EXPECT_EQ(selfEnds, 1);

    // The same service starts again after ending itself, so that exit must leave it reusable.
    service->activate();
    sim.eventTaps->disableBySystem(sim.eventTaps->taps().at(0).ref);
    EXPECT_TRUE(sim.eventTaps->taps().empty());  // no attempt to enable it again
    sim.mainLoop->runUntilIdle();
    expectNothingLeft(*service, "tap disabled");
    EXPECT_EQ(selfEnds, 2);
}

TEST_F(Mode, TheWatchdogEndsTheModeWithinASecondOnceTheTapOrTheWindowsAreLost) {
    struct Case {
        std::string name;
        std::function<void(platform::sim::SimHost&)> lose;
    };
    // Each case takes away one thing the running mode depends on. The entries index the first tap
    // or window, so they may only be run while the mode is active.
    const std::vector<Case> cases = {
        {"tap port died", [](auto& s) { s.eventTaps->invalidatePort(s.eventTaps->taps().at(0).ref); }},
        {"window off screen",
         [](auto& s) { s.overlayWindows->takeOffScreen(s.overlayWindows->openWindows().at(0).ref); }},
        {"every screen gone",
         [](auto& s) {
             s.screens->setScreens({});
             // Lets the service handle the screen change first, so the watchdog meets a mode that
             // has no screen left to cover.
             s.mainLoop->runUntilIdle();
         }},
    };
    for (const auto& c : cases) {
        // The last case removes all screens, and log and counter carry over as well, so each round
        // restores them; otherwise an error logged by an earlier case could satisfy a later one.
        sim.screens->setScreens({Screen{1, {0, 0, 1440, 900}, {0, 0, 1440, 875}, 60}});
        sim.log->clear();
        selfEnds = 0;
        auto service = make();
        service->activate();
        // As the watchdog has to notice a loss within 1 s, 2.5 s of healthy running takes in at
        // least two of its checks, which must not end the mode.
        sim.mainLoop->advance(2500ms);  // healthy: nothing happens
        ASSERT_TRUE(service->isActive()) << c.name;
        c.lose(sim);
        sim.mainLoop->advance(1s);
        expectNothingLeft(*service, c.name);
        EXPECT_EQ(selfEnds, 1) << c.name;
        EXPECT_TRUE(sim.log->contains("CleaningMode", LogLevel::error,
                                      "Safety watchdog detected an unhealthy Cleaning/Cat Mode"))
            << c.name;
    }
}

TEST_F(Mode, AScreenChangeRebuildsTheWindowsForTheScreensNowConnected) {
    auto service = make();
    service->activate();
    const auto first = sim.overlayWindows->openWindows().at(0).ref;
    const auto builtIn = sim.screens->screens().at(0);
    // Beside the built-in screen, their top edges level.
    const Screen external{7, {1440, -540, 2560, 1440}, {1440, -500, 2560, 1400}, 60};
    sim.screens->setScreens({builtIn, external});
    // The rebuild is queued on the main loop, so the new windows are there only after it has run.
    sim.mainLoop->runUntilIdle();

    const auto windows = sim.overlayWindows->openWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(windows[0].ref, first);  // the old window was closed
    EXPECT_EQ(windows[0].display, builtIn.display);
    EXPECT_EQ(windows[1].display, external.display);
    EXPECT_EQ(windows[1].frame, external.frame);
    EXPECT_EQ(windows[1].content.detail, kFullDetail3);
    EXPECT_TRUE(sim.overlayWindows->isCursorHidden());

    // Once the mode has ended, screen changes are not followed any more.
    // The notices of one change are heard together: the windows are rebuilt once.
    const auto opened = sim.overlayWindows->allWindows().size();
    sim.screens->notifyScreenParametersChanged();
    sim.screens->notifyScreenParametersChanged();
    EXPECT_EQ(sim.overlayWindows->allWindows().size(), opened);  // after the current work
    sim.mainLoop->runUntilIdle();
    // allWindows() also counts closed windows, so it grows with every one opened. One rebuild for
    // two screens adds 2; a rebuild per notice would have added 4.
    EXPECT_EQ(sim.overlayWindows->allWindows().size(), opened + 2);
    EXPECT_EQ(sim.overlayWindows->openWindows().size(), 2u);

    service->deactivate();
    // A service still listening would open a window for this screen.
    sim.screens->setScreens({builtIn});
    sim.mainLoop->runUntilIdle();
    EXPECT_TRUE(sim.overlayWindows->openWindows().empty());
}

TEST_F(Mode, FailedActivationsShowAndBlockNothingAndSayWhy) {
    struct Case {
        std::string message;
        std::function<void(platform::sim::SimHost&)> arrange;
    };
    // Each case breaks one stage of the activation. Three share a message because the user sees
    // the same result: no screen to cover, a window that never gets on screen, and a window that
    // is refused.
    const std::vector<Case> cases = {
        {"Ada lebih dari satu Velmo yang jalan. Tutup semuanya, buka versi terbaru aja, lalu coba lagi.",
         [](auto& s) { s.runningInstances->setAnotherInstanceRunning(true); }},
        {"Velmo belum bisa bikin lapisan gelap di layar yang terhubung.",
         [](auto& s) { s.screens->setScreens({}); }},
        {"Velmo belum bisa bikin lapisan gelap di layar yang terhubung.",
         [](auto& s) { s.overlayWindows->keepWindowsOffScreen(); }},
        {"Velmo belum bisa bikin lapisan gelap di layar yang terhubung.",
         [](auto& s) { s.overlayWindows->refuseWindows(); }},
        {"Izin Input Monitoring belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi X11, "
         "lalu buka ulang Velmo.",
         [](auto& s) { s.permissions->setGranted(Permission::inputMonitoring, false); }},
        {"Desktop masih nolak akses input. Tutup semua Velmo, buka satu aja, lalu coba lagi.",
         [](auto& s) {
             // Both locations are refused, so that a tap cannot be had at the other one instead.
             s.eventTaps->refuseTaps(EventTapLocation::session);
             s.eventTaps->refuseTaps(EventTapLocation::annotatedSession);
         }},
        {"Velmo belum bisa mulai mantau input.", [](auto& s) { s.eventTaps->refuseRunLoopSources(); }},
    };
    for (const auto& c : cases) {
        // Refusals stay set on a host, so each case gets a new one. The fixture's
        // expectNothingLeft looks at its own host and cannot serve here, hence the checks spelled
        // out below.
        platform::sim::SimHost fresh;
        fresh.permissions->setGranted(Permission::accessibility, true);
        fresh.permissions->setGranted(Permission::inputMonitoring, true);
        c.arrange(fresh);
        auto service = CleaningModeService::make(
            fresh.host(), [] { return 3; }, true);
        const std::string error = activationError(*service);
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(service->isActive()) << c.message;
        EXPECT_TRUE(fresh.overlayWindows->openWindows().empty()) << c.message;
        EXPECT_FALSE(fresh.overlayWindows->isCursorHidden()) << c.message;
        EXPECT_TRUE(fresh.eventTaps->taps().empty()) << c.message;
        EXPECT_FALSE(service->hasAutomaticExitTask() || service->hasHealthTask()) << c.message;
        // Only the first case's message starts this way. Its log line is compared in both
        // directions: present for that case, absent for the others.
        const bool anotherInstance = c.message.starts_with("Ada lebih");
        EXPECT_EQ(fresh.log->contains("CleaningMode", LogLevel::error,
                                      "Activation stopped because another Velmo instance is running"),
                  anotherInstance);
        if (anotherInstance) {
            // Closed windows are listed too, so an empty list means that none was ever opened, not
            // that one was opened and taken down again.
            EXPECT_TRUE(fresh.overlayWindows->allWindows().empty());  // nothing was even shown
        } else {
            EXPECT_TRUE(fresh.log->contains("CleaningMode", LogLevel::error,
                                            "Cleaning Mode activation failed: " + c.message));
        }
    }
}

TEST_F(Mode, InputIsBlockedOnlyOnceTheAutomaticExitAndTheWatchdogAreArmed) {
    auto loop = std::make_shared<RefusingTimers>();
    loop->inner = sim.mainLoop;
    std::vector<std::size_t> tapsWhenArmed;
    // Notes how many taps exist at the moment each timer is requested.
    loop->onSchedule = [&] { tapsWhenArmed.push_back(sim.eventTaps->taps().size()); };
    auto host = sim.host();
    // Only the main loop is replaced; the taps and windows remain the fixture's, so its helpers
    // still see what this service does.
    host.mainLoop = loop;

    auto service = make(true, host);
    service->activate();
    // Two entries for two timers, each with no tap yet. With the tap made first, a timer that
    // failed would leave input blocked with no timed way out.
    EXPECT_EQ(tapsWhenArmed, (std::vector<std::size_t>{0, 0}));  // both timers before the tap
    service->deactivate();

    // Now the first timer request throws in the middle of the activation. The original error has
    // to reach the caller, and whatever was set up by then has to be undone.
    loop->refuse = true;
    EXPECT_EQ(activationError(*service), "timer refused");
    expectNothingLeft(*service, "timers refused");
    EXPECT_TRUE(
        sim.log->contains("CleaningMode", LogLevel::error, "Cleaning Mode activation failed: timer refused"));
}
