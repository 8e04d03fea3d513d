/*
 * Runs tasks through Qt's event loop, all of them bound to one context object. The context fixes
 * the thread they run on, and destroying it drops those still waiting. Cancelling only marks a
 * handle, which the timer callbacks check when they fire.
 */
#include "platform/linux/QtMainLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <time.h>

namespace velmo::platform::linux_impl {

namespace {

int toMilliseconds(MainLoop::Duration d) {
    using namespace std::chrono;
    if (d <= MainLoop::Duration{0}) return 0;
    // Rounds up so that a timer is never set shorter than asked: 1.2 ms becomes 2, while exactly 2
    // ms stays 2.
    const auto ms = duration_cast<milliseconds>(d + milliseconds(1) - nanoseconds(1)).count();
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

}  // namespace

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(Task task) {
    // Queued even when called on the main thread, so the task never runs inside post.
    QMetaObject::invokeMethod(context_.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

Cancellable QtMainLoop::after(Duration delay, Task task) {
    auto handle = Cancellable::make();
    QTimer::singleShot(toMilliseconds(delay), Qt::PreciseTimer, context_.get(), [handle, task = std::move(task)] {
        if (!handle.isCancelled()) task();
    });
    return handle;
}

Cancellable QtMainLoop::every(Duration interval, Task task) {
    auto handle = Cancellable::make();
    auto* timer = new QTimer(context_.get());
    timer->setTimerType(Qt::PreciseTimer);
    // At least 1 ms, since a zero interval would fire on every pass of the event loop.
    timer->setInterval(std::max(1, toMilliseconds(interval)));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle, task = std::move(task)] {
        // A cancelled timer is removed at its next tick, and the task's captures live until then.
        if (handle.isCancelled()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        task();
    });
    timer->start();
    return handle;
}

MainLoop::WallTime QtMainLoop::now() const { return std::chrono::system_clock::now(); }

MainLoop::ContinuousTime QtMainLoop::continuousNow() const {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    const auto since = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    return ContinuousTime(std::chrono::duration_cast<std::chrono::steady_clock::duration>(since));
}

bool QtMainLoop::isMainThread() const { return QThread::currentThread() == context_->thread(); }

}  // namespace velmo::platform::linux_impl
