// A huge copy seen by the clipboard history: how long the main thread is held up while the history
// looks at 300 MB of text that another program (xclip) hands over incrementally, and skips it. Runs on
// a private Xvfb with the history recording as the program runs it. The main loop ticks every 5 ms;
// the longest gap between two ticks is how long it was held up. Prints that gap for each run, their
// median and largest, and whether the largest stays under the 50 ms a user would not notice.
//
//   ClipboardHugeCopyBench [runs] [megabytes]        (default 3 runs of 300 MB)
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ClipboardBenchSession.h"
#include "testkit/ProgramOutput.h"

using namespace velmo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kUnnoticedMs = 50;

}  // namespace

using bench::spinUntil;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const long megabytes = argc > 2 ? std::max(1L, std::atol(argv[2])) : 300;
    char name[] = "ClipboardHugeCopyBench";
    bench::ClipboardBenchSession session;
    if (!session.start(name)) return 1;
    const auto& server = session.server;
    const auto& pasteboard = session.pasteboard;
    const auto& service = session.service;
    const std::map<std::string, std::string> environment{{"DISPLAY", server.display()}};

    std::vector<double> longestGaps;
    for (int run = 0; run < runs; ++run) {
        const auto before = pasteboard->changeCount();
        const auto copied = testkit::runProgram(
            {"/bin/sh", "-c",
             "head -c " + std::to_string(megabytes * 1000000) +
                 " /dev/zero | tr '\\0' x | /usr/bin/xclip -selection clipboard -i >/dev/null 2>&1"},
            environment);
        if (copied.status != 0) {
            std::fprintf(stderr, "xclip failed: %s\n", copied.output.c_str());
            return 1;
        }
        if (!spinUntil([&] { return pasteboard->changeCount() > before; }, std::chrono::seconds(10))) {
            std::fprintf(stderr, "the copy never reached the pasteboard\n");
            return 1;
        }
        auto last = Clock::now();
        Clock::duration longest{};
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
        ticker.start(5);
        service->poll();
        const bool done = spinUntil([&] { return !service->isCapturing(); }, std::chrono::seconds(60));
        ticker.stop();
        if (!done) {
            std::fprintf(stderr, "run %d: the history never finished looking at the copy\n", run);
            return 1;
        }
        longestGaps.push_back(std::chrono::duration<double, std::milli>(longest).count());
        std::printf("run %d: main thread held up at most %.1f ms\n", run, longestGaps.back());
    }
    std::sort(longestGaps.begin(), longestGaps.end());
    std::printf(
        "huge copy of %ld MB over %d runs: longest hold-up median %.1f ms, max %.1f ms (%s %.0f ms)\n",
        megabytes, runs, longestGaps[longestGaps.size() / 2], longestGaps.back(),
        longestGaps.back() < kUnnoticedMs ? "under" : "NOT under", kUnnoticedMs);
    return longestGaps.back() < kUnnoticedMs ? 0 : 2;
}
