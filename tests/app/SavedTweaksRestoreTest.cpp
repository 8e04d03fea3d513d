// The restore of saved tweaks at launch: who is a candidate, the bounded schedule on the virtual clock,
// and the one message for what stays off.
#include <gtest/gtest.h>

#include "app/AppRuntime.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"

using namespace std::chrono_literals;
using namespace velmo;
using platform::LogLevel;
using platform::Permission;

namespace {

// A tweak whose silent activation succeeds from a given moment of the virtual clock on.
struct ScriptedTweak {
    std::string title;
    // Compared with the clock at each attempt, so the tweak stays off until an attempt falls at or
    // after this moment; the passing of time alone does not switch it on.
    std::optional<platform::MainLoop::ContinuousTime> succeedsFrom;  // never when absent
    bool active = false;
    std::vector<platform::MainLoop::ContinuousTime> attempts;
};

struct Restore : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    // The delays handed to the retrier's sleep, noted when a wait begins. A wait that is later
    // cancelled is in the list all the same.
    std::vector<std::chrono::milliseconds> sleeps;
    std::shared_ptr<AppRuntime> runtime;
    std::shared_ptr<AppSettings> settings;
    std::vector<std::shared_ptr<ScriptedTweak>> tweaks;
    // Zero point for the times in the tests. It reads sim, so it has to stay declared after it:
    // members are initialised in declaration order.
    platform::MainLoop::ContinuousTime launch = sim.mainLoop->continuousNow();

    void SetUp() override {
        StartupRestoreRetrier retrier;
        // The sleep alone is replaced, the delays stay the default ones. A wait becomes a timer on
        // the virtual clock, so advance(60s) plays the whole schedule without real waiting.
        retrier.sleep = [this](std::chrono::milliseconds delay, std::function<void()> wake) {
            sleeps.push_back(delay);
            return sim.mainLoop->after(delay, std::move(wake));
        };
        runtime = AppRuntime::make(sim.host(), nullptr, retrier);
        settings = runtime->settings();
    }
    // Scripted rows in place of the runtime's own, one per tweak, each on the given flag.
    std::shared_ptr<ScriptedTweak> script(
        std::string title, std::optional<std::chrono::milliseconds> succeedsAfter,
        support::Published<bool> AppSettings::*flag = &AppSettings::restoreSmoothScrolling,
        bool needsLaunchAtLogin = false) {
        auto tweak = std::make_shared<ScriptedTweak>();
        tweak->title = title;
        // An offset from launch, not from the moment the restore is scheduled: with 5000ms an
        // attempt at 3 s fails and one at 7 s succeeds.
        if (succeedsAfter) tweak->succeedsFrom = launch + *succeedsAfter;
        tweaks.push_back(tweak);
        // The first callback says whether the tweak is still off and so a candidate. The second
        // makes one silent activation: it notes the time and returns whether the tweak is on now.
        rows.push_back({title, flag, needsLaunchAtLogin, [tweak] { return !tweak->active; },
                        [this, tweak] {
                            const auto now = sim.mainLoop->continuousNow();
                            tweak->attempts.push_back(now);
                            tweak->active = tweak->succeedsFrom && now >= *tweak->succeedsFrom;
                            return tweak->active;
                        }});
        // The full list is handed over on each call, because the runtime's table is replaced and
        // not extended; the order of the script() calls is therefore the table order. The flag is
        // raised after this, so a test that wants it off clears it once script() has returned.
        runtime->replaceSavedTweakRows(rows);
        ((*settings).*flag) = true;
        return tweak;
    }
    std::vector<std::chrono::milliseconds> attemptTimes(const ScriptedTweak& tweak) const {
        std::vector<std::chrono::milliseconds> times;
        for (const auto at : tweak.attempts)
            times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at - launch));
        return times;
    }
    bool logged(LogLevel level, const std::string& message) const {
        return sim.log->contains("AppRuntime", level, message);
    }

    std::vector<AppRuntime::SavedTweakRow> rows;
};

using Ms = std::vector<std::chrono::milliseconds>;

}  // namespace

// Reads the delays of a runtime that was given no retrier. Added up they put the attempts at 0, 1,
// 3, 7, 15 and 30 s after the start, the numbers the tests below rely on.
TEST_F(Restore, TheScheduleIsTheLiteralOne) {
    const auto fresh = AppRuntime::make(sim.host());
    EXPECT_EQ(fresh->startupRestoreRetrier().retryDelaysMilliseconds,
              (Ms{1000ms, 2000ms, 4000ms, 8000ms, 15000ms}));
}

TEST_F(Restore, FinderCutPasteComesBackOnlyWithLaunchAtLoginAndOnlyFromInactive) {
    const auto cutPaste = runtime->finderCutPasteFeature()->viewModel();
    settings->restoreFinderCutPaste = true;
    EXPECT_TRUE(runtime->savedTweaks().empty());
    EXPECT_TRUE(runtime->hasSavedFinderTweaks());  // whatever Launch at Login says
    // With the flag set but Launch at Login off there is no candidate, and scheduling then creates
    // no task at all.
    runtime->scheduleSavedTweaksRestore();
    EXPECT_FALSE(runtime->hasStartupRestoreTask());

    settings->launchAtLogin = true;
    ASSERT_EQ(runtime->savedTweaks().size(), 1u);
    EXPECT_EQ(runtime->savedTweaks()[0].title, "File Manager Cut & Paste");

    // Started with both permissions granted, the tweak comes back silently at the first attempt.
    sim.permissions->setGranted(Permission::accessibility, true);
    sim.permissions->setGranted(Permission::inputMonitoring, true);
    runtime->start();
    EXPECT_EQ(cutPaste->state.get(), FeatureState::inactive);  // the restore runs as a task of its own
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(cutPaste->state.get(), FeatureState::active);
    EXPECT_TRUE(sim.permissions->prompts().empty());
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(logged(LogLevel::info, "Saved persistent tweaks are active"));
    EXPECT_FALSE(runtime->hasStartupRestoreTask());
    EXPECT_TRUE(runtime->savedTweaks().empty());  // active: no longer a candidate

    // hasSavedFinderTweaks() follows the flags and not the state: cut and paste is still active
    // here, yet clearing its flag makes the answer false.
    settings->restoreFinderCutPaste = false;
    EXPECT_FALSE(runtime->hasSavedFinderTweaks());
    settings->restoreFinderOpenWithReturn = true;
    EXPECT_TRUE(runtime->hasSavedFinderTweaks());
}

TEST_F(Restore, TheRuntimesTableHoldsTheSixTweaksInOrderWithTheLaunchAtLoginRuleForTheFinderThree) {
    for (auto flag : {&AppSettings::restoreFinderBackspace, &AppSettings::restoreFinderCutPaste,
                      &AppSettings::restoreFinderOpenWithReturn, &AppSettings::restoreFineMediaControls,
                      &AppSettings::restoreSmoothScrolling, &AppSettings::restoreReverseScroll})
        ((*settings).*flag) = true;
    auto titles = [&] {
        std::vector<std::string> t;
        for (const auto& c : runtime->savedTweaks()) t.push_back(c.title);
        return t;
    };
    // The three Finder rows need Launch at Login, which is still off here; their flags alone do
    // not make them candidates.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Fine Volume & Brightness", "Smooth Scrolling", "Reverse Scroll"}));
    settings->launchAtLogin = true;
    EXPECT_EQ(titles(), (std::vector<std::string>{"Delete Key to Trash", "File Manager Cut & Paste",
                                                  "Open Files with Return", "Fine Volume & Brightness",
                                                  "Smooth Scrolling", "Reverse Scroll"}));

    // Never granted: after the first attempt and the five retries every one of them is named once.
    runtime->scheduleSavedTweaksRestore();
    sim.mainLoop->advance(60s);
    EXPECT_EQ(
        settings->operationMessage.get(),
        "Tweak ini belum bisa dinyalain lagi: Delete Key to Trash, File Manager Cut & Paste, Open Files with "
        "Return, Fine Volume & Brightness, Smooth Scrolling, Reverse Scroll. Cek izin Velmo lalu coba "
        "aktifin lagi.");
    EXPECT_TRUE(settings->operationFailed.get());
    // Six failed attempts for each tweak, and still the user was not asked for a permission.
    EXPECT_TRUE(sim.permissions->prompts().empty());
}

TEST_F(Restore, CandidatesFollowTheirFlagLaunchAtLoginAndStateInTableOrder) {
    script("Delete Key to Trash", 0ms, &AppSettings::restoreFinderBackspace, true);
    auto fine = script("Fine Volume & Brightness", 0ms, &AppSettings::restoreFineMediaControls);
    script("Smooth Scrolling", 0ms, &AppSettings::restoreSmoothScrolling);
    // Cleared after script(), which raises the flag of its row. One of the three rows is left: the
    // first needs Launch at Login and the third has lost its flag.
    settings->restoreSmoothScrolling = false;
    auto titles = [&] {
        std::vector<std::string> t;
        for (const auto& c : runtime->savedTweaks()) t.push_back(c.title);
        return t;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"Fine Volume & Brightness"}));
    settings->launchAtLogin = true;
    settings->restoreSmoothScrolling = true;
    EXPECT_EQ(titles(), (std::vector<std::string>{"Delete Key to Trash", "Fine Volume & Brightness",
                                                  "Smooth Scrolling"}));
    // Switched on directly, without an attempt. The candidates are worked out anew on each call,
    // so the row drops out at once.
    fine->active = true;
    EXPECT_EQ(titles(), (std::vector<std::string>{"Delete Key to Trash", "Smooth Scrolling"}));
}

TEST_F(Restore, AllSucceedingAtTheFirstAttemptSleepsNeverAndSetsNoMessage) {
    auto a = script("A", 0ms);
    auto b = script("B", 0ms, &AppSettings::restoreReverseScroll);
    runtime->scheduleSavedTweaksRestore();
    sim.mainLoop->advance(60s);
    EXPECT_EQ(attemptTimes(*a), Ms{0ms});
    EXPECT_EQ(attemptTimes(*b), Ms{0ms});
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(logged(LogLevel::info, "Saved persistent tweaks are active"));
    EXPECT_FALSE(settings->operationMessage.get());
}

// The attempts at 0, 1 and 3 s come before the 5 s mark and fail. The wait of 4 s ends at 7 s,
// where the activation succeeds, so the delays of 8 and 15 s are not asked for.
TEST_F(Restore, APermissionGrantedFiveSecondsInIsPickedUpByTheRetryAfterFourSeconds) {
    auto tweak = script("Smooth Scrolling", 5000ms);
    runtime->scheduleSavedTweaksRestore();
    sim.mainLoop->advance(60s);
    EXPECT_EQ(attemptTimes(*tweak), (Ms{0ms, 1000ms, 3000ms, 7000ms}));
    EXPECT_EQ(sleeps, (Ms{1000ms, 2000ms, 4000ms}));
    EXPECT_TRUE(logged(LogLevel::info, "Saved persistent tweaks are active"));
    EXPECT_FALSE(settings->operationMessage.get());
    EXPECT_FALSE(settings->operationFailed.get());
}

TEST_F(Restore, WhatNeverComesBackIsNamedOnceAfterTheFifthRetryInCandidateOrder) {
    auto first = script("Fine Volume & Brightness", std::nullopt, &AppSettings::restoreFineMediaControls);
    // Placed between the two failing rows: a success leaves the later attempts and the message,
    // while the order of the others is kept.
    auto ok = script("Smooth Scrolling", 0ms);
    auto second = script("Reverse Scroll", std::nullopt, &AppSettings::restoreReverseScroll);
    runtime->scheduleSavedTweaksRestore();
    // The five delays add up to 1 + 2 + 4 + 8 + 15 = 30 s. Stopping one millisecond short leaves
    // the last attempt outstanding; the next step of 1 ms runs it and brings the message.
    sim.mainLoop->advance(30s - 1ms);
    EXPECT_FALSE(settings->operationMessage.get());  // no message while retries remain
    EXPECT_TRUE(runtime->hasStartupRestoreTask());
    sim.mainLoop->advance(1ms);

    const Ms expected{0ms, 1000ms, 3000ms, 7000ms, 15000ms, 30000ms};
    EXPECT_EQ(attemptTimes(*first), expected);
    EXPECT_EQ(attemptTimes(*second), expected);
    EXPECT_EQ(attemptTimes(*ok), Ms{0ms});
    EXPECT_EQ(sleeps, (Ms{1000ms, 2000ms, 4000ms, 8000ms, 15000ms}));
    EXPECT_EQ(settings->operationMessage.get(),
              "Tweak ini belum bisa dinyalain lagi: Fine Volume & Brightness, Reverse Scroll. Cek izin Velmo "
              "lalu coba aktifin lagi.");
    EXPECT_TRUE(settings->operationFailed.get());
    EXPECT_TRUE(logged(LogLevel::error, "Saved tweak restoration exhausted its bounded retries"));
    EXPECT_FALSE(runtime->hasStartupRestoreTask());
    // Another minute brings no seventh attempt: the schedule is over after the fifth retry.
    sim.mainLoop->advance(60s);
    EXPECT_EQ(attemptTimes(*first).size(), 6u);
}

TEST_F(Restore, ANewRestoreReplacesAWaitingOneSilentlyAndStartsWithAnAttemptAtOnce) {
    auto tweak = script("Smooth Scrolling", std::nullopt);
    runtime->scheduleSavedTweaksRestore();
    sim.mainLoop->advance(2000ms);  // attempts at 0 and 1000, now waiting for the one at 3000
    runtime->scheduleSavedTweaksRestore();
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(attemptTimes(*tweak), (Ms{0ms, 1000ms, 2000ms}));
    sim.mainLoop->advance(30s - 1ms);
    EXPECT_FALSE(settings->operationMessage.get());  // the replaced restore never reports
    // The second restore starts at 2 s and counts its delays from there: 2, 3, 5, 9, 17 and 32 s.
    // The first would have tried at 3 s too; that this time is listed once, and 7 s not at all,
    // shows that it has ended.
    EXPECT_EQ(attemptTimes(*tweak), (Ms{0ms, 1000ms, 2000ms, 3000ms, 5000ms, 9000ms, 17000ms}));
    sim.mainLoop->advance(1ms);
    EXPECT_EQ(attemptTimes(*tweak).back(), 32000ms);
    EXPECT_TRUE(settings->operationMessage.get());
}

TEST_F(Restore, ATweakSwitchedOnByHandOrUnsavedDuringTheRetriesDropsOut) {
    auto byHand = script("Fine Volume & Brightness", std::nullopt, &AppSettings::restoreFineMediaControls);
    auto unsaved = script("Reverse Scroll", std::nullopt, &AppSettings::restoreReverseScroll);
    runtime->scheduleSavedTweaksRestore();
    // Stops between the attempts at 1 and 3 s. The wait of 2 s is already running, so it stays in
    // sleeps; when it ends, the candidates are read again, none is left, and the restore counts as
    // a success.
    sim.mainLoop->advance(1500ms);
    byHand->active = true;
    settings->restoreReverseScroll = false;
    sim.mainLoop->advance(60s);
    EXPECT_EQ(attemptTimes(*byHand), (Ms{0ms, 1000ms}));
    EXPECT_EQ(attemptTimes(*unsaved), (Ms{0ms, 1000ms}));
    EXPECT_EQ(sleeps, (Ms{1000ms, 2000ms}));  // nothing pending after the retry at 3 s
    EXPECT_FALSE(settings->operationMessage.get());
    EXPECT_TRUE(logged(LogLevel::info, "Saved persistent tweaks are active"));
}

TEST_F(Restore, CleanupCancelsTheRestoreAndNothingIsReportedLater) {
    auto tweak = script("Smooth Scrolling", std::nullopt);
    runtime->scheduleSavedTweaksRestore();
    // No loop turn lies between scheduling and cleanup(), and no attempt is recorded: scheduling
    // does not try anything inside the call.
    runtime->cleanup();
    sim.mainLoop->advance(60s);
    EXPECT_TRUE(tweak->attempts.empty());

    // A runtime that was cleaned up accepts a new restore. The clock stands at 60 s by now, so the
    // attempts fall at 60, 61 and 63 s, and cleanup() at 65 s comes before the next one is due.
    runtime->scheduleSavedTweaksRestore();
    sim.mainLoop->advance(5s);
    runtime->cleanup();
    EXPECT_FALSE(runtime->hasStartupRestoreTask());
    sim.mainLoop->advance(60s);
    EXPECT_EQ(attemptTimes(*tweak), (Ms{60000ms, 61000ms, 63000ms}));  // the one at 67 s never comes
    EXPECT_FALSE(settings->operationMessage.get());
    EXPECT_FALSE(logged(LogLevel::error, "Saved tweak restoration exhausted its bounded retries"));
}

TEST_F(Restore, ARuntimeThatIsGoneEndsItsRestore) {
    auto tweak = script("Smooth Scrolling", std::nullopt);
    runtime->scheduleSavedTweaksRestore();
    sim.mainLoop->advance(1500ms);
    // Gives up the fixture's reference to the runtime. If the waiting restore kept the runtime
    // alive, the attempts at 3 s and later would still come; the count stays at the two made at 0
    // and 1 s.
    runtime.reset();
    sim.mainLoop->advance(60s);
    EXPECT_EQ(tweak->attempts.size(), 2u);
}
