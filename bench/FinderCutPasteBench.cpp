// The Finder Cut & Paste key path on the simulated session: each key press passes the simulated tap,
// the tap frame and the tweak's handler (shared-state check, Finder context, pasteboard).
#include "TweakBench.h"
#include "tweaks/finder_cut_paste/FinderCutPasteService.h"

using namespace velmo;
using platform::EventType;
using platform::InputEvent;
using velmo::bench::perEvent;
namespace Flag = platform::EventFlag;
namespace Key = platform::KeyCode;

namespace {

struct Session : bench::Session {
    std::shared_ptr<FinderCutPasteService> service = FinderCutPasteService::make(
        host, finder(), host.pasteboard, sim.defaults->domain("QR2741M509.com.quintel.Velmo"));

    Session() { service->activate(); }
};

// Typing while another application is in front: one workspace lookup per key-down.
void BM_TypingInAnotherApplication(benchmark::State& state) {
    Session s;
    s.sim.workspace->bringToFront("com.example.Editor");
    bench::pressAndRelease(state, s, InputEvent::keyboard(EventType::keyDown, Key::a),
                           InputEvent::keyboard(EventType::keyUp, Key::a));
}
BENCHMARK(BM_TypingInAnotherApplication);

// Typing in Finder: the focused element is asked for at every key-down.
void BM_TypingInFinder(benchmark::State& state) {
    Session s;
    bench::pressAndRelease(state, s, InputEvent::keyboard(EventType::keyDown, Key::a),
                           InputEvent::keyboard(EventType::keyUp, Key::a));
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
        s.send(cutDown);
        s.sim.pasteboard->simulateCopy();
        s.send(cutUp);
        s.sim.mainLoop->advance(FinderCutPasteService::confirmationDelay);
        s.send(pasteDown);
        s.send(pasteUp);
        s.sim.eventTaps->clearRecords();
    }
    if (s.service->isCutPending()) state.SkipWithError("the cut was not consumed");
    perEvent(state, 4);
}
BENCHMARK(BM_CutThenMoveInFinder);

}  // namespace

BENCHMARK_MAIN();
