// One tap callback of each tweak service of the simulated session, and one display-link frame of the
// glide. Each event enters the simulated session and passes the tap frame (or the scroll coordinator)
// and the tweak's handler, as the system would hand it over.
#include "TweakBench.h"
#include "tweaks/finder_backspace/FinderBackspaceService.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnService.h"
#include "tweaks/fine_media_controls/FineMediaControlsService.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementService.h"

using namespace velmo;
using platform::EventType;
using platform::InputEvent;
using velmo::bench::perEvent;
using velmo::bench::Session;
namespace Key = platform::KeyCode;

namespace {

// Delete in a Finder file list: converted down, matching up.
void BM_DeleteKeyToTrash(benchmark::State& state) {
    Session s;
    auto service = FinderBackspaceService::make(s.host, s.finder());
    service->activate();
    bench::pressAndRelease(state, s, InputEvent::keyboard(EventType::keyDown, Key::deleteKey),
                           InputEvent::keyboard(EventType::keyUp, Key::deleteKey));
}
BENCHMARK(BM_DeleteKeyToTrash);

// Return in a Finder file list: converted down, matching up.
void BM_OpenFilesWithReturn(benchmark::State& state) {
    Session s;
    auto service = FinderOpenWithReturnService::make(s.host, s.finder());
    service->activate();
    bench::pressAndRelease(state, s, InputEvent::keyboard(EventType::keyDown, Key::returnKey),
                           InputEvent::keyboard(EventType::keyUp, Key::returnKey));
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
    bench::pressAndRelease(state, s, down, up);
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
