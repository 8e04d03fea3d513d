#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/MainLoop.h"

namespace velmo::optimizer {

// What a worker calls to report progress and to finish, each call posted to the main loop as its own
// block so that they arrive in order; none calls out once the service that started the work is gone.
template <class Outcome>
struct MainLoopReports {
    std::function<void(double, std::string)> report;
    std::function<void(Outcome)> finish;
};

// `closing`, when given, is reported just before the completion.
template <class Outcome>
MainLoopReports<Outcome> mainLoopReports(
    std::shared_ptr<platform::MainLoop> mainLoop, std::weak_ptr<const bool> alive,
    std::function<void(double, const std::string&)> progress, std::function<void(Outcome)> completion,
    std::optional<std::pair<double, std::string>> closing = std::nullopt) {
    struct Callbacks {
        std::function<void(double, const std::string&)> progress;
        std::function<void(Outcome)> completion;
    };
    auto callbacks = std::make_shared<const Callbacks>(Callbacks{std::move(progress), std::move(completion)});
    MainLoopReports<Outcome> reports;
    reports.report = [mainLoop, alive, callbacks](double fraction, std::string text) {
        mainLoop->post([alive, callbacks, fraction, text = std::move(text)] {
            if (alive.expired() || !callbacks->progress) return;
            callbacks->progress(fraction, text);
        });
    };
    reports.finish = [mainLoop = std::move(mainLoop), alive = std::move(alive), callbacks,
                      closing = std::move(closing)](Outcome outcome) {
        mainLoop->post([alive, callbacks, closing, outcome = std::move(outcome)]() mutable {
            if (alive.expired()) return;
            if (closing && callbacks->progress) callbacks->progress(closing->first, closing->second);
            if (callbacks->completion) callbacks->completion(std::move(outcome));
        });
    };
    return reports;
}

}  // namespace velmo::optimizer
