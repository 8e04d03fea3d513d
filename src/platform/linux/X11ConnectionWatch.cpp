#include "platform/linux/X11ConnectionWatch.h"

#include <map>
#include <mutex>

#include <X11/Xlib.h>

namespace velmo::platform::linux_impl {

namespace {

std::mutex gMutex;
std::map<Display*, X11ConnectionWatch*> gWatches;
XIOErrorHandler gPreviousHandler = nullptr;
std::once_flag gInstalled;

// Returning from here is what keeps the process alive; Xlib marks the connection broken itself.
void keepRunning(Display*, void*) {}

}  // namespace

X11ConnectionWatch::X11ConnectionWatch(_XDisplay* display, std::function<void()> onLost)
    : display_(display), onLost_(std::move(onLost)) {
    std::call_once(gInstalled,
                   [] { gPreviousHandler = XSetIOErrorHandler(&X11ConnectionWatch::handleIoError); });
    XSetIOErrorExitHandler(display_, keepRunning, nullptr);
    std::lock_guard lock(gMutex);
    gWatches[display_] = this;
}

X11ConnectionWatch::~X11ConnectionWatch() {
    std::lock_guard lock(gMutex);
    gWatches.erase(display_);
}

int X11ConnectionWatch::handleIoError(_XDisplay* display) {
    {
        std::lock_guard lock(gMutex);
        if (const auto it = gWatches.find(display); it != gWatches.end()) {
            X11ConnectionWatch& watch = *it->second;
            if (!watch.lost_.exchange(true) && watch.onLost_) watch.onLost_();
            return 0;
        }
    }
    return gPreviousHandler ? gPreviousHandler(display) : 0;
}

}  // namespace velmo::platform::linux_impl
