#pragma once

// What the clipboard benchmarks share: a private Xvfb with Qt on it, and the clipboard history recording
// over the real X clipboard as the program runs it. Header-only: each benchmark is one program.
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "platform/linux/QtMainLoop.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"

namespace velmo::bench {

// Runs the main loop until the condition holds or the limit passes; answers whether it held.
inline bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

struct ClipboardBenchSession {
    testkit::XvfbServer server;
    std::optional<QGuiApplication> app;
    testkit::TempDir home;
    std::optional<platform::sim::SimHost> sim;
    std::shared_ptr<platform::linux_impl::QtPasteboard> pasteboard;
    std::shared_ptr<ClipboardHistoryService> service;

    // Nothing made (and the reason printed) when no X server starts.
    bool start(char* programName) {
        if (!server.problem().empty()) {
            std::fprintf(stderr, "no X server: %s\n", server.problem().c_str());
            return false;
        }
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int qtArgc = 1;
        static char* qtArgv[] = {programName, nullptr};
        app.emplace(qtArgc, qtArgv);
        sim.emplace(home.path());
        auto host = sim->host();
        host.mainLoop = std::make_shared<platform::linux_impl::QtMainLoop>();
        pasteboard = std::make_shared<platform::linux_impl::QtPasteboard>();
        host.pasteboard = pasteboard;
        service = ClipboardHistoryService::make(host, std::make_shared<VolatileClipboardHistoryStore>());
        service->setEnabled(true);
        return true;
    }
};

}  // namespace velmo::bench
