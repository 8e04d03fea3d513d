// Copy to clipboard history: how long after another program copies (xclip, started for each copy)
// the history holds the copy. Runs on a private Xvfb with the history recording as the program runs
// it (its poll on a real timer besides), over 30 copies at random gaps. Prints the median and the
// largest delay in milliseconds, from xclip's start (so its own run included) and from its return (by
// then it owns the clipboard), beside how long xclip itself ran.
//
//   ClipboardPickupBench [copies]        (default 30)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ClipboardBenchSession.h"
#include "platform/linux/QtMainLoop.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/sim/SimHost.h"
#include "support/SafeFile.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"

using namespace velmo;
using Clock = std::chrono::steady_clock;

using bench::spinUntil;

int main(int argc, char** argv) {
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    char name[] = "ClipboardPickupBench";
    bench::ClipboardBenchSession session;
    if (!session.start(name)) return 1;
    const auto& server = session.server;
    const auto& home = session.home;
    const auto& service = session.service;

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> gap(20, 400);
    std::vector<double> delays, afterReturn, xclipRuns;
    for (int i = 0; i < copies; ++i) {
        spinUntil([] { return false; }, std::chrono::milliseconds(gap(random)));
        const std::string text = "kopi nomor " + std::to_string(i) + " " + std::to_string(random());
        const auto file = home / ("copy" + std::to_string(i));
        if (support::writeFileAtomically(file, text, 0600)) return 1;
        const auto start = Clock::now();
        const auto copied =
            testkit::runProgram({"/usr/bin/xclip", "-selection", "clipboard", "-i", file.string()},
                                {{"DISPLAY", server.display()}});
        const auto returned = Clock::now();
        if (copied.status != 0) {
            std::fprintf(stderr, "xclip failed: %s\n", copied.output.c_str());
            return 1;
        }
        if (!spinUntil([&] { return !service->entries().empty() && service->entries()[0].value == text; },
                       std::chrono::seconds(5))) {
            std::fprintf(stderr, "copy %d was not recorded\n", i);
            return 1;
        }
        const auto end = Clock::now();
        delays.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        afterReturn.push_back(std::chrono::duration<double, std::milli>(end - returned).count());
        xclipRuns.push_back(std::chrono::duration<double, std::milli>(returned - start).count());
    }
    const auto report = [&](const char* what, std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        std::printf("  %-30s median %6.1f  max %6.1f  min %6.1f\n", what, values[values.size() / 2],
                    values.back(), values.front());
    };
    std::printf("copy to history over %d copies (ms)\n", copies);
    report("from xclip's start", delays);
    report("from xclip's return", afterReturn);
    report("xclip's own run", xclipRuns);
    return 0;
}
