// One tap callback of each tweak service of the simulated session, and one display-link frame of the
// glide. Each event enters the simulated session and passes the tap frame (or the scroll coordinator)
// and the tweak's handler, as the system would hand it over.
#include <benchmark/benchmark.h>

#include "core/SystemFinderContextProvider.h"
#include "platform/sim/SimHost.h"
#include "tweaks/finder_backspace/FinderBackspaceService.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnService.h"
#include "tweaks/fine_media_controls/FineMediaControlsService.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementService.h"

using namespace velmo;
using platform::EventType;
using platform::InputEvent;
namespace Key = platform::KeyCode;

namespace {

// Debug lines are not collected in normal use; keeping them would measure the test log instead.
struct DiscardingLog : platform::Log {
    void write(std::string_view, platform::LogLevel, std::string_view) override {}
};

struct Session {
    platform::sim::SimHost sim;
    platform::Host host = [this] {
        auto h = sim.host();
        h.log = std::make_shared<DiscardingLog>();
        return h;
    }();

    Session() {
        sim.permissions->setGranted(platform::Permission::accessibility, true);
        sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
        sim.workspace->bringToFront("com.apple.finder");
        sim.accessibility->focus("AXOutline");
    }
    std::shared_ptr<FinderContextProviding> finder() const {
        return std::make_shared<SystemFinderContextProvider>(host.workspace, host.accessibility);
    }
    void send(const InputEvent& event) { benchmark::DoNotOptimize(sim.eventTaps->input(event)); }
};

void perEvent(benchmark::State& state, double eventsPerIteration) {
    state.counters["per_event"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * eventsPerIteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Delete in a Finder file list: converted down, matching up.
void BM_DeleteKeyToTrash(benchmark::State& state) {
    Session s;
    auto service = FinderBackspaceService::make(s.host, s.finder());
    service->activate();
    const auto down = InputEvent::keyboard(EventType::keyDown, Key::deleteKey);
    const auto up = InputEvent::keyboard(EventType::keyUp, Key::deleteKey);
    for (auto _ : state) {
        s.send(down);
        s.send(up);
        s.sim.eventTaps->clearRecords();
    }
    perEvent(state, 2);
}
BENCHMARK(BM_DeleteKeyToTrash);

// Return in a Finder file list: converted down, matching up.
void BM_OpenFilesWithReturn(benchmark::State& state) {
    Session s;
    auto service = FinderOpenWithReturnService::make(s.host, s.finder());
    service->activate();
    const auto down = InputEvent::keyboard(EventType::keyDown, Key::returnKey);
    const auto up = InputEvent::keyboard(EventType::keyUp, Key::returnKey);
    for (auto _ : state) {
        s.send(down);
        s.send(up);
        s.sim.eventTaps->clearRecords();
    }
    perEvent(state, 2);
}
BENCHMARK(BM_OpenFilesWithReturn);

// Volume up pressed and released: both get Shift and Option.
void BM_FineVolume(benchmark::State& state) {
    Session s;
    auto service = FineMediaControlsService::make(s.host);
    service->activate();
    InputEvent down;
    down.type = EventType::systemDefined;
    down.subtype = 8;
    down.data1 = 0x000A00;
    InputEvent up = down;
    up.data1 = 0x000B00;
    for (auto _ : state) {
        s.send(down);
        s.send(up);
        s.sim.eventTaps->clearRecords();
    }
    perEvent(state, 2);
}
BENCHMARK(BM_FineVolume);

InputEvent notch(std::int64_t pixels) {
    InputEvent event;
    event.type = EventType::scrollWheel;
    event.lineDeltaAxis1 = pixels > 0 ? 1 : -1;
    event.pointDeltaAxis1 = pixels;
    event.fixedPtDeltaAxis1 = static_cast<double>(event.lineDeltaAxis1);
    return event;
}

struct ScrollSession : Session {
    std::shared_ptr<ScrollEnhancementCoordinator> coordinator = ScrollEnhancementCoordinator::make(host);
    ScrollEnhancementService smooth{ScrollEnhancementKind::smoothScrolling, coordinator};
    ScrollEnhancementService reverse{ScrollEnhancementKind::reverseScroll, coordinator};
};

// A wheel notch with Reverse Scroll on: turned round in place.
void BM_ReverseScrollNotch(benchmark::State& state) {
    ScrollSession s;
    s.reverse.activate();
    const auto wheel = notch(40);
    for (auto _ : state) {
        s.send(wheel);
        s.sim.eventTaps->clearRecords();
    }
    perEvent(state, 1);
}
BENCHMARK(BM_ReverseScrollNotch);

// A wheel notch with both scroll tweaks on while a glide runs: taken into the glide and dropped.
void BM_SmoothScrollNotch(benchmark::State& state) {
    ScrollSession s;
    s.smooth.activate();
    s.reverse.activate();
    const auto wheel = notch(40);
    for (auto _ : state) s.send(wheel);
    if (!s.coordinator->isAnimating()) state.SkipWithError("no glide ran");
    perEvent(state, 1);
}
BENCHMARK(BM_SmoothScrollNotch);

// Trackpad scrolling with both tweaks on: examined and passed.
void BM_TrackpadScroll(benchmark::State& state) {
    ScrollSession s;
    s.smooth.activate();
    s.reverse.activate();
    auto fingers = notch(12);
    fingers.scrollPhase = 2;
    fingers.isContinuous = 1;
    for (auto _ : state) {
        s.send(fingers);
        s.sim.eventTaps->clearRecords();
    }
    perEvent(state, 1);
}
BENCHMARK(BM_TrackpadScroll);

// Whole glides of one 320-pixel notch on 60 Hz frames: per frame, the axis arithmetic and the step
// posted back through the tap (the notch that starts each glide is counted in).
void BM_GlideFrame(benchmark::State& state) {
    ScrollSession s;
    s.smooth.activate();
    const auto wheel = notch(320);
    std::int64_t frames = 0;
    for (auto _ : state) {
        s.send(wheel);
        while (s.coordinator->isAnimating()) {
            s.sim.screens->stepFrame();
            ++frames;
        }
        s.sim.eventTaps->clearRecords();
    }
    if (frames == 0) state.SkipWithError("no frame ran");
    state.counters["frames_per_glide"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GlideFrame);

}  // namespace

BENCHMARK_MAIN();
