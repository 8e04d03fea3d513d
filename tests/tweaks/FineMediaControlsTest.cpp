// Fine Volume & Brightness: the media-key rewrite on the simulated session and the external-display
// environment of its view model.
#include <gtest/gtest.h>

#include "core/PermissionManager.h"
#include "platform/sim/SimHost.h"
#include "tweaks/fine_media_controls/FineMediaControlsFeature.h"
#include "tweaks/fine_media_controls/FineMediaControlsService.h"

using namespace velmo;
using platform::EventType;
using platform::InputEvent;
using platform::Permission;
using MediaKey = FineMediaControlsPolicy::MediaKey;
namespace Flag = platform::EventFlag;

namespace {

// Checks that plain volume and brightness keys leave the event tap with Shift and Option added,
// and that the view model keeps track of whether an external display is attached. The first tests
// feed hand-built media-key events to a running service and compare what is delivered. The next
// ones call the environment provider directly with lists of displays. The last ones drive the view
// model, which reads the environment when created, after screen changes and before activation
// steps, while the key rewrite itself does not depend on the result.
constexpr std::int64_t kKeyDown = 0x0A;
constexpr std::int64_t kKeyUp = 0x0B;

// A media-key event as the keyboard sends it: the key in bits 16 to 31 of the first data word, its
// state in bits 8 to 15 and the repeat flag in bit 0.
InputEvent mediaKey(std::uint32_t key, std::int64_t state, platform::EventFlags flags = 0,
                    bool repeat = false, std::int16_t subtype = 8) {
    InputEvent event;
    event.type = EventType::systemDefined;
    event.subtype = subtype;
    // The key is widened to 64 bits before the shift, so high key codes are not cut off. Key 1
    // pressed gives 0x10A00, and 0x10A01 when repeated.
    event.data1 = (std::int64_t{key} << 16) | (state << 8) | (repeat ? 1 : 0);
    event.flags = flags;
    return event;
}

struct FineMedia : ::testing::Test {
    platform::sim::SimHost sim;
    std::shared_ptr<FineMediaControlsService> service = FineMediaControlsService::make(sim.host());

    // The permissions are granted before activate(), which installs the tap straight away.
    void SetUp() override {
        sim.permissions->setGranted(Permission::accessibility, true);
        sim.permissions->setGranted(Permission::inputMonitoring, true);
        service->activate();
    }
};

}  // namespace

TEST_F(FineMedia, VolumeAndBrightnessWithoutModifiersGetShiftAndOptionOnEveryEvent) {
    struct Case {
        std::string name;
        InputEvent event;
        bool changed;
    };
    const Case cases[] = {
        {"volume up pressed", mediaKey(MediaKey::soundUp, kKeyDown), true},
        {"volume up released", mediaKey(MediaKey::soundUp, kKeyUp), true},
        {"volume up repeated", mediaKey(MediaKey::soundUp, kKeyDown, 0, true), true},
        {"volume down", mediaKey(MediaKey::soundDown, kKeyDown), true},
        {"brightness up", mediaKey(MediaKey::brightnessUp, kKeyDown), true},
        {"brightness down released", mediaKey(MediaKey::brightnessDown, kKeyUp), true},
        {"with Caps Lock", mediaKey(MediaKey::soundUp, kKeyDown, Flag::capsLock), true},
        {"with Fn", mediaKey(MediaKey::brightnessUp, kKeyDown, Flag::fn), true},
        {"with other state bits", mediaKey(MediaKey::soundDown, kKeyDown, 0x100 | Flag::numericPad), true},
        {"data word above 32 bits ignored",
         [] {
             auto e = mediaKey(MediaKey::soundUp, kKeyDown);
             // Sets bits 40 to 46, above the part that holds key and state. The key must still be
             // recognised, and these bits must come out untouched.
             e.data1 |= std::int64_t{0x7F} << 40;
             return e;
         }(),
         true},
        {"with Shift", mediaKey(MediaKey::soundUp, kKeyDown, Flag::shift), false},
        {"with Option", mediaKey(MediaKey::soundUp, kKeyDown, Flag::option), false},
        {"with Control", mediaKey(MediaKey::brightnessDown, kKeyDown, Flag::control), false},
        {"with Command", mediaKey(MediaKey::brightnessUp, kKeyUp, Flag::command), false},
        {"mute", mediaKey(MediaKey::mute, kKeyDown), false},
        {"play", mediaKey(MediaKey::play, kKeyDown), false},
        {"keyboard light up", mediaKey(MediaKey::illuminationUp, kKeyDown), false},
        {"keyboard light down", mediaKey(MediaKey::illuminationDown, kKeyDown), false},
        {"another subtype", mediaKey(MediaKey::soundUp, kKeyDown, 0, false, 7), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto delivered = sim.eventTaps->input(c.event);
        // Stops here on a dropped event, since the optional is dereferenced below.
        ASSERT_TRUE(delivered) << "dropped";
        // Starting from a copy of the input makes the comparison cover the whole event: a change
        // to anything but the flags fails, as does a lost flag. Fn, for example, must come out as
        // Fn, Shift and Option.
        InputEvent expected = c.event;
        if (c.changed) expected.flags |= Flag::shift | Flag::option;
        EXPECT_EQ(*delivered, expected);
    }
}

TEST_F(FineMedia, WatchesOnlySystemDefinedEventsAndLogsItsLife) {
    ASSERT_EQ(sim.eventTaps->taps().size(), 1u);
    // Copied, because the tap's details are still needed after the list changes.
    const auto tap = sim.eventTaps->taps()[0];
    // A single bit is set, so events of other types are not delivered to this tap.
    EXPECT_EQ(tap.mask, std::uint64_t{1} << 14);
    EXPECT_EQ(tap.location, platform::EventTapLocation::session);
    EXPECT_EQ(tap.placement, platform::EventTapPlacement::headInsert);

    sim.eventTaps->disableBySystem(tap.ref);
    // The tap is enabled again within the call that disabled it, without running the main loop.
    // The list is read anew because the copy above would not show it.
    EXPECT_TRUE(sim.eventTaps->taps()[0].enabled);
    service->deactivate();
    EXPECT_TRUE(sim.eventTaps->taps().empty());
    EXPECT_EQ(sim.log->messages("FineMediaControls"),
              (std::vector<std::string>{"Fine volume and brightness controls started",
                                        "Event tap was disabled; attempting automatic recovery",
                                        "Fine volume and brightness controls stopped"}));
}

TEST(FineMediaEnvironment, AnExternalDisplayIsOneThatIsNotBuiltIn) {
    using Display = platform::sim::SimDisplays::Display;
    struct Case {
        std::string name;
        std::vector<Display> displays;
        bool countFails;
        bool listFails;
        // False means displays were read and all are built in; an empty value means nothing could
        // be determined. Having no display at all counts as the second, not as false.
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"laptop alone", {{1, true}}, false, false, false},
        {"laptop and monitor", {{1, true}, {2, false}}, false, false, true},
        {"monitor first", {{5, false}, {1, true}}, false, false, true},
        {"desktop with one monitor", {{3, false}}, false, false, true},
        {"two built-in panels", {{1, true}, {2, true}}, false, false, false},
        {"no display", {}, false, false, std::nullopt},
        {"count unreadable", {{1, true}, {2, false}}, true, false, std::nullopt},
        {"list unreadable", {{1, true}, {2, false}}, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case keeps a failure set in one row from reaching the next.
        auto displays = std::make_shared<platform::sim::SimDisplays>();
        displays->setDisplays(c.displays);
        displays->failCount(c.countFails);
        displays->failList(c.listFails);
        EXPECT_EQ(SystemFineMediaControlEnvironmentProvider::hasExternalDisplay(*displays), c.expected);
        EXPECT_EQ(SystemFineMediaControlEnvironmentProvider(displays).currentEnvironment(),
                  FineMediaControlEnvironment{c.expected});
    }
}

TEST(FineMediaEnvironment, OnlyTheDisplaysBothReadsAgreeOnAreWalked) {
    // A monitor plugged in between the two reads is not in the count, so it is not looked at.
    struct Growing : platform::Displays {
        // The count says one display while the list below returns two, ignoring the limit it is
        // given.
        std::optional<std::uint32_t> activeDisplayCount() const override { return 1; }
        std::optional<std::vector<platform::DisplayId>> activeDisplays(std::uint32_t) const override {
            return std::vector<platform::DisplayId>{1, 2};
        }
        bool isBuiltin(platform::DisplayId display) const override { return display == 1; }
        bool canSleep() const override { return true; }
    };
    // Display 1 is built in and display 2 is not. Walking just the first gives false, whereas
    // walking the whole list would give true.
    EXPECT_EQ(SystemFineMediaControlEnvironmentProvider::hasExternalDisplay(Growing()), false);
}

namespace {

struct FineMediaViewModel : ::testing::Test {
    platform::sim::SimHost sim;
    // The service is left stopped and no permissions are granted, so a test can follow the view
    // model from its first request.
    std::shared_ptr<FineMediaControlsService> service = FineMediaControlsService::make(sim.host());
    std::shared_ptr<FineMediaControlsViewModel> viewModel = FineMediaControlsViewModel::make(
        std::make_shared<PermissionManager>(sim.permissions), service, sim.mainLoop, sim.notifications,
        std::make_shared<SystemFineMediaControlEnvironmentProvider>(sim.displays));

    // Changes what a read would return but sends no notification, so a test can separate the
    // change from the news of it.
    void plugInMonitor() { sim.displays->setDisplays({{1, true}, {2, false}}); }
    std::optional<bool> external() const { return viewModel->environment.get().hasExternalDisplay; }
};

}  // namespace

TEST_F(FineMediaViewModel, ReadsTheEnvironmentAtConstructionAndAfterEveryScreenChange) {
    EXPECT_EQ(external(), false);
    EXPECT_TRUE(viewModel->isObservingScreens());
    plugInMonitor();
    EXPECT_EQ(external(), false);  // nobody said so yet
    sim.screens->notifyScreenParametersChanged();
    EXPECT_EQ(external(), false);  // read on the main loop, after the change has settled
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(external(), true);
    sim.displays->failCount();
    sim.screens->notifyScreenParametersChanged();
    sim.mainLoop->runUntilIdle();
    // A failed read replaces the earlier true with an empty value; the last known answer is not
    // kept.
    EXPECT_EQ(external(), std::nullopt);
}

TEST_F(FineMediaViewModel, EnablingConfirmingAndRestoringReadTheEnvironmentFirst) {
    // Counts published changes of the environment, checked against the total at the end.
    int published = 0;
    auto connection = viewModel->environment.changed.connect([&](const auto&) { ++published; });
    plugInMonitor();
    viewModel->requestEnable();  // Accessibility is missing: asks for it
    EXPECT_EQ(external(), true);
    EXPECT_EQ(viewModel->state.get(), FeatureState::requestingPermission);

    sim.displays->setDisplays({{1, true}});
    sim.permissions->setGranted(Permission::accessibility, true);
    sim.permissions->setGranted(Permission::inputMonitoring, true);
    // Leaves the permission request behind, so that the next requestEnable() starts from the
    // beginning with both permissions granted.
    viewModel->cleanup();
    viewModel->requestEnable();
    // The monitor arrives between request and confirmation, so confirmActivation() has to read the
    // displays itself rather than rely on the earlier read.
    plugInMonitor();
    viewModel->confirmActivation();
    EXPECT_EQ(external(), true);
    EXPECT_EQ(viewModel->state.get(), FeatureState::active);

    viewModel->deactivate();
    sim.displays->setDisplays({{1, true}});
    EXPECT_TRUE(viewModel->restoreAtLaunch());
    EXPECT_EQ(external(), false);
    // The value went from false to true at the first request, back to false by the second, to true
    // at confirmation and to false at restore: four changes.
    EXPECT_EQ(published, 4);
    // Whether a monitor is attached or not, the keys are handled alike.
    InputEvent up;
    up.type = EventType::systemDefined;
    up.subtype = 8;
    // Key 0 in the upper half and the pressed state 0x0A in bits 8 to 15, the same layout as
    // mediaKey() builds.
    up.data1 = 0x000A00;
    EXPECT_EQ(sim.eventTaps->input(up)->flags, Flag::shift | Flag::option);
}

TEST_F(FineMediaViewModel, AViewModelThatIsGoneNoLongerReadsTheScreens) {
    struct Counting : FineMediaControlEnvironmentProviding {
        // Mutable because currentEnvironment() is const but still has to count its calls.
        mutable int reads = 0;
        FineMediaControlEnvironment currentEnvironment() const override {
            ++reads;
            return {};
        }
    };
    auto provider = std::make_shared<Counting>();
    // This second view model has its own provider, which the test also holds, so the count can be
    // read after the view model is gone. The fixture's view model hears the same notifications but
    // uses another provider and does not disturb the count.
    auto counted = FineMediaControlsViewModel::make(std::make_shared<PermissionManager>(sim.permissions),
                                                    service, sim.mainLoop, sim.notifications, provider);
    EXPECT_EQ(provider->reads, 1);
    sim.screens->notifyScreenParametersChanged();  // the refresh is on its way
    // Released while a refresh is still waiting on the main loop. When the loop runs, that refresh
    // must neither keep the view model alive nor read through it.
    counted.reset();
    sim.screens->notifyScreenParametersChanged();
    sim.mainLoop->runUntilIdle();
    // Still the single read from construction: neither the waiting refresh nor the later
    // notification added one.
    EXPECT_EQ(provider->reads, 1);
}

TEST(FineMediaControlsFeature, NamesTheTweak) {
    platform::sim::SimHost sim;
    // Nothing is activated here, so the names, category and required permissions are available
    // without any permission being granted.
    FineMediaControlsFeature feature(FineMediaControlsViewModel::make(
        std::make_shared<PermissionManager>(sim.permissions), FineMediaControlsService::make(sim.host()),
        sim.mainLoop, sim.notifications,
        std::make_shared<SystemFineMediaControlEnvironmentProvider>(sim.displays)));
    EXPECT_EQ(feature.id(), "fine-media-controls");
    EXPECT_EQ(feature.title(), "Fine Volume & Brightness");
    EXPECT_EQ(feature.category(), FeatureCategory::system);
    EXPECT_EQ(
        feature.requiredPermissions(),
        (std::set<FeaturePermission>{FeaturePermission::accessibility, FeaturePermission::inputMonitoring}));
}
