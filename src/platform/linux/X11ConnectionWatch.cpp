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

// A display's exit handler runs after the process-wide handler returned; Xlib's own ends the process.
// Returning keeps it alive, and Xlib marks the connection broken itself. The watch is told here too,
// so that it learns of the loss whichever process-wide handler another part of the program installed.
void keepRunning(Display*, void*) {}

}  // namespace

X11ConnectionWatch::X11ConnectionWatch(_XDisplay* display, std::function<void()> onLost)
    : display_(display), onLost_(std::move(onLost)) {
    std::call_once(gInstalled,
                   [] { gPreviousHandler = XSetIOErrorHandler(&X11ConnectionWatch::handleIoError); });
    XSetIOErrorExitHandler(display_, &X11ConnectionWatch::handleExit, this);
    std::lock_guard lock(gMutex);
    gWatches[display_] = this;
}

X11ConnectionWatch::~X11ConnectionWatch() {
    // Closing the display may still meet the loss; by then nobody is to be told.
    XSetIOErrorExitHandler(display_, keepRunning, nullptr);
    std::lock_guard lock(gMutex);
    gWatches.erase(display_);
}

void X11ConnectionWatch::markLost() {
    if (!lost_.exchange(true) && onLost_) onLost_();
}

int X11ConnectionWatch::handleIoError(_XDisplay* display) {
    {
        std::lock_guard lock(gMutex);
        if (const auto it = gWatches.find(display); it != gWatches.end()) {
            it->second->markLost();
            return 0;
        }
    }
    return gPreviousHandler ? gPreviousHandler(display) : 0;
}

void X11ConnectionWatch::handleExit(_XDisplay*, void* watch) {
    static_cast<X11ConnectionWatch*>(watch)->markLost();
}

}  // namespace velmo::platform::linux_impl
