// What the benchmarks that set a routine of Velmo beside a system tool share: timed runs of a
// program or a call, taken in pairs whose order alternates, and the spread of each side.
//
// A best-of hides how far runs stray on a loaded machine, and the side that happens to go first
// pays for a cold cache or a writeback, so each pair is one run of each, the first going first in
// even pairs; each side is reported as min/median/max and the goal is judged on the median of the
// pairs' own ratios, which a slow spell of the machine lasting a pair or two leaves alone.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace velmo::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds the work took; ends the benchmark when it reports failure.
inline double timeCall(const std::function<bool()>& work) {
    const auto start = Clock::now();
    if (!work()) {
        std::fprintf(stderr, "a timed step failed\n");
        std::exit(1);
    }
    return secondsSince(start);
}

// Runs the program (absolute path first) with standard output on `output` (/dev/null unless given;
// created or emptied) and the environment given ("NAME=value" each; this process's own when empty).
// Whether it exited 0.
inline bool runProgram(std::vector<std::string> arguments, std::vector<std::string> environment = {},
                       const char* output = "/dev/null") {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                                       environment.empty() ? environ : envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds from the program's start to its exit, as runProgram runs it; ends the benchmark when it
// fails.
inline double timeProgram(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {}) {
    return timeCall([&] { return runProgram(arguments, environment); });
}

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Spread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

// The times of both sides, pair by pair.
struct Pairs {
    std::vector<double> velmo;
    std::vector<double> tool;

    // Runs one pair, the tool first when first is true; records both times.
    void run(bool toolFirst, const std::function<double()>& velmoRun,
             const std::function<double()>& toolRun) {
        double v = 0, t = 0;
        if (toolFirst) {
            t = toolRun();
            v = velmoRun();
        } else {
            v = velmoRun();
            t = toolRun();
        }
        velmo.push_back(v);
        tool.push_back(t);
    }

    // The median of the pairs' own ratios, velmo / tool; pairs whose tool took no time are left out.
    double ratio() const {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < velmo.size() && i < tool.size(); ++i)
            if (tool[i] > 0) ratios.push_back(velmo[i] / tool[i]);
        return spreadOf(std::move(ratios)).median;
    }
};

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them ("?" when it
// cannot be read): printed beside the figures, which a busy machine stretches.
inline std::string loadAverage() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file) return "?";
    double one = 0, five = 0, fifteen = 0;
    const bool read = std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    std::fclose(file);
    if (!read) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

inline void printHeader() {
    std::printf("\nload average: %s\n", loadAverage().c_str());
    std::printf("\n%-26s %5s  %-23s  %-23s %6s %6s  %s\n", "", "pairs", "velmo s min/med/max",
                "tool s min/med/max", "ratio", "goal", "");
}

// One line: both sides' spreads, the median of the pairs' ratios against the goal. Whether it was met;
// a goal of 0 is none: the line informs, and counts as met.
inline bool printRow(const char* label, const Pairs& pairs, double goal) {
    const Spread v = spreadOf(pairs.velmo);
    const Spread t = spreadOf(pairs.tool);
    const double ratio = pairs.ratio();
    std::printf("%-26s %5zu  %6.3f %6.3f %6.3f     %6.3f %6.3f %6.3f    %6.2f ", label, pairs.velmo.size(),
                v.min, v.median, v.max, t.min, t.median, t.max, ratio);
    if (goal <= 0) {
        std::printf("%6s  %s\n", "-", "info");
        return true;
    }
    std::printf("%6.2f  %s\n", goal, ratio <= goal ? "met" : "MISSED");
    return ratio <= goal;
}

// One line for a goal in time rather than in ratio: the spread of the runs, judged on their median
// against `goalSeconds`. Whether it was met.
inline bool printTimeRow(const char* label, const std::vector<double>& seconds, double goalSeconds) {
    const Spread s = spreadOf(seconds);
    const bool met = s.median <= goalSeconds;
    std::printf("%-26s %5zu  %6.3f %6.3f %6.3f     median %.1f ms, goal at most %.1f ms  %s\n", label,
                seconds.size(), s.min, s.median, s.max, s.median * 1000, goalSeconds * 1000,
                met ? "met" : "MISSED");
    return met;
}

}  // namespace velmo::bench
