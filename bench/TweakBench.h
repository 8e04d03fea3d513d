#pragma once

// What the tweak benchmarks share: a simulated session with both permissions granted and Finder's file
// list in front, events sent through its taps, and the time per event.
#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>

#include "core/SystemFinderContextProvider.h"
#include "platform/sim/SimHost.h"

namespace velmo::bench {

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
    void send(const platform::InputEvent& event) { benchmark::DoNotOptimize(sim.eventTaps->input(event)); }
};

// The time per event, for iterations of eventsPerIteration events each.
inline void perEvent(benchmark::State& state, double eventsPerIteration) {
    state.counters["per_event"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * eventsPerIteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each iteration sends a key-down and its key-up.
inline void pressAndRelease(benchmark::State& state, Session& session, const platform::InputEvent& down,
                            const platform::InputEvent& up) {
    for (auto _ : state) {
        session.send(down);
        session.send(up);
        session.sim.eventTaps->clearRecords();
    }
    perEvent(state, 2);
}

}  // namespace velmo::bench
