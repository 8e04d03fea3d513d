#pragma once

#include "platform/MainLoop.h"

#include <memory>

class QObject;

namespace velmo::platform::linux_impl {

// The main loop on Qt's event loop. Build it on the main thread once the Qt application object
// exists. The continuous clock counts time spent suspended too (CLOCK_BOOTTIME).
class QtMainLoop : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    void post(Task task) override;
    Cancellable after(Duration delay, Task task) override;
    Cancellable every(Duration interval, Task task) override;
    WallTime now() const override;
    ContinuousTime continuousNow() const override;
    bool isMainThread() const override;

private:
    std::unique_ptr<QObject> context_;
};

}  // namespace velmo::platform::linux_impl
