#pragma once

// The Qt application object and event-loop spinning shared by the tests of the Linux facilities.
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>

#include "testkit/QtApp.h"

#include <chrono>
#include <functional>

namespace velmo::linux_tests {

// The process's one Qt application object, made on first use.
inline QCoreApplication& app() { return *testkit::qtApp<QCoreApplication>("velmo_linux_tests"); }

// The clipboard and the screens need a graphical application object; the process gets one unless
// another test of this run made a plain one first (nullptr then).
inline QGuiApplication* guiApp() { return testkit::qtApp<QGuiApplication>("velmo_linux_tests"); }

// Spins Qt's event loop until the condition holds or a real-time limit passes.
inline bool spinUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace velmo::linux_tests
