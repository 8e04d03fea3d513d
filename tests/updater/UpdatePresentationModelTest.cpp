/*
 * Drives the model behind the update dialog through its public calls and reads back its observable
 * values. A show call replaces the phase and presents the dialog, while dismiss changes only
 * whether it is presented, and only when the model isn't busy. Phases are compared by value, so
 * one expectation covers both the kind and its payload.
 */
#include "updater/UpdatePresentationModel.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmo {
namespace {

TEST(UpdatePresentationModelTest, DownloadingRoundsHalvesUpAndClamps) {
    // 0.005 is half a percent and goes up to 1, 0.004 drops to 0, and 0.994 is 99.4 percent, so
    // 99. Infinity gives 0 and not 100, so non-finite input has to be sorted out before the clamp
    // to 0…100.
    const std::pair<double, int> cases[] = {{0.0, 0},   {0.004, 0},  {0.005, 1},   {0.5, 50},
                                            {0.994, 99}, {1.0, 100}, {1.2, 100},   {-1.0, 0},
                                            {std::numeric_limits<double>::quiet_NaN(), 0},
                                            {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& [fraction, expected] : cases) {
        UpdatePresentationModel model;
        model.showDownloading("2.0.0", fraction);
        EXPECT_EQ(model.phase.get(), UpdateDialogPhase::makeDownloading("2.0.0", expected)) << fraction;
        EXPECT_TRUE(model.isPresented.get());
    }
}

TEST(UpdatePresentationModelTest, EveryDownloadingCallPublishesAlsoWhenUnchanged) {
    UpdatePresentationModel model;
    int changes = 0;
    const auto connection = model.phase.changed.connect([&](const UpdateDialogPhase&) { ++changes; });
    model.showDownloading("2.0.0", 0.5);
    model.showDownloading("2.0.0", 0.5);
    // Both calls carry 50 percent, yet two notifications arrive: the phase must not skip a value
    // equal to the current one.
    EXPECT_EQ(changes, 2);
}

TEST(UpdatePresentationModelTest, DismissRefusesWhileBusyAndKeepsThePhaseOtherwise) {
    AvailableUpdate update;
    update.version = "2.0.0";
    struct Case {
        UpdateDialogPhase phase;
        bool presented;
        bool busy;
        bool presentedAfterDismiss;
    };
    // Busy takes both a checking or downloading phase and a presented dialog; the last two rows
    // have the same phases hidden and count as idle.
    const Case cases[] = {
        {UpdateDialogPhase::makeChecking(), true, true, true},
        {UpdateDialogPhase::makeDownloading("2.0.0", 40), true, true, true},
        {UpdateDialogPhase::makeAvailable(update), true, false, false},
        {UpdateDialogPhase::makeFailed("Nope."), true, false, false},
        {UpdateDialogPhase::makeChecking(), false, false, false},
        {UpdateDialogPhase::makeDownloading("2.0.0", 40), false, false, false},
    };
    for (const auto& c : cases) {
        UpdatePresentationModel model;
        model.phase = c.phase;
        model.isPresented = c.presented;
        EXPECT_EQ(model.isBusy(), c.busy);
        model.dismiss();
        EXPECT_EQ(model.isPresented.get(), c.presentedAfterDismiss);
        EXPECT_EQ(model.phase.get(), c.phase);
    }
}

TEST(UpdatePresentationModelTest, FailureShowsTheMessage) {
    UpdatePresentationModel model;
    EXPECT_FALSE(model.isPresented.get());
    EXPECT_EQ(model.phase.get().kind, UpdateDialogPhase::checking);
    EXPECT_FALSE(model.successfulVersion.get());
    model.showFailure("Gagal.");
    EXPECT_EQ(model.phase.get(), UpdateDialogPhase::makeFailed("Gagal."));
    EXPECT_TRUE(model.isPresented.get());
}

}  // namespace
}  // namespace velmo
