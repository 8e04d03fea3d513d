// The Finder Cut & Paste key path on the simulated session: each key press passes the simulated tap,
// the tap frame and the tweak's handler (shared-state check, Finder context, pasteboard).
#include <benchmark/benchmark.h>

#include "core/SystemFinderContextProvider.h"
#include "platform/sim/SimHost.h"
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"

using namespace velmo;
using platform::EventType;
using platform::InputEvent;
namespace Flag = platform::EventFlag;
namespace Key = platform::KeyCode;

namespace {

// Debug lines are not collected in normal use; keeping them would measure the test log instead.
struct DiscardingLog : platform::Log {
    void write(std::string_view, platform::LogLevel, std::string_view) override {}
};

struct Session {
    platform::sim::SimHost sim;
    std::shared_ptr<FinderCutPasteService> service;

    Session() {
        auto host = sim.host();
        host.log = std::make_shared<DiscardingLog>();
        sim.permissions->setGranted(platform::Permission::accessibility, true);
        sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
        service = FinderCutPasteService::make(
            host, std::make_shared<SystemFinderContextProvider>(host.workspace, host.accessibility),
            host.pasteboard, sim.defaults->domain("QR2741M509.com.quintel.Velmo"));
        service->activate();
        sim.workspace->bringToFront("com.apple.finder");
        sim.accessibility->focus("AXOutline");
    }
    void key(const InputEvent& event) { benchmark::DoNotOptimize(sim.eventTaps->input(event)); }
};

void perEvent(benchmark::State& state, int eventsPerIteration) {
    state.counters["per_event"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * eventsPerIteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Typing while another application is in front: one workspace lookup per key-down.
void BM_TypingInAnotherApplication(benchmark::State& state) {
    Session s;
    s.sim.workspace->bringToFront("com.example.Editor");
    const auto down = InputEvent::keyboard(EventType::keyDown, Key::a);
    const auto up = InputEvent::keyboard(EventType::keyUp, Key::a);
    for (auto _ : state) {
        s.key(down);
        s.key(up);
        s.sim.eventTaps->clearRecords();
    }
    perEvent(state, 2);
}
BENCHMARK(BM_TypingInAnotherApplication);

// Typing in Finder: the focused element is asked for at every key-down.
void BM_TypingInFinder(benchmark::State& state) {
    Session s;
    const auto down = InputEvent::keyboard(EventType::keyDown, Key::a);
    const auto up = InputEvent::keyboard(EventType::keyUp, Key::a);
    for (auto _ : state) {
        s.key(down);
        s.key(up);
        s.sim.eventTaps->clearRecords();
    }
    perEvent(state, 2);
}
BENCHMARK(BM_TypingInFinder);

// A whole cut and move: Command-X down and up (converted, confirmation scheduled), Finder's copy, the
// confirmation written to the suite, Command-V down and up (converted, pending key removed).
void BM_CutThenMoveInFinder(benchmark::State& state) {
    Session s;
    const auto cutDown = InputEvent::keyboard(EventType::keyDown, Key::x, Flag::command);
    const auto cutUp = InputEvent::keyboard(EventType::keyUp, Key::x, Flag::command);
    const auto pasteDown = InputEvent::keyboard(EventType::keyDown, Key::v, Flag::command);
    const auto pasteUp = InputEvent::keyboard(EventType::keyUp, Key::v, Flag::command);
    for (auto _ : state) {
        s.key(cutDown);
        s.sim.pasteboard->simulateCopy();
        s.key(cutUp);
        s.sim.mainLoop->advance(FinderCutPasteService::confirmationDelay);
        s.key(pasteDown);
        s.key(pasteUp);
        s.sim.eventTaps->clearRecords();
    }
    if (s.service->isCutPending()) state.SkipWithError("the cut was not consumed");
    perEvent(state, 4);
}
BENCHMARK(BM_CutThenMoveInFinder);

}  // namespace

BENCHMARK_MAIN();
