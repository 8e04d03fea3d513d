#pragma once

#include <atomic>
#include <functional>

struct _XDisplay;

namespace velmo::platform::linux_impl {

// Xlib ends the process when the connection to an X server breaks (the server ended, the session
// closed): its one process-wide I/O error handler runs, then the connection's exit handler. The first
// watch installs a process-wide handler that hands a watched connection's loss to its watch and
// passes any other to the handler that was there before; a watched connection's exit handler returns.
// So a watched connection is only marked lost: onLost runs once, on the thread whose Xlib call found
// the loss, inside that call (so it must not call Xlib, nor make or end a watch), and the call
// returns. Xlib fails every later call on that connection at once; its owner stops using it and
// still closes it.
//
// Make the watch right after opening the display and end it just before closing it.
class X11ConnectionWatch {
public:
    X11ConnectionWatch(_XDisplay* display, std::function<void()> onLost);
    ~X11ConnectionWatch();
    X11ConnectionWatch(const X11ConnectionWatch&) = delete;
    X11ConnectionWatch& operator=(const X11ConnectionWatch&) = delete;

    bool isLost() const { return lost_; }

private:
    static int handleIoError(_XDisplay* display);
    static void handleExit(_XDisplay* display, void* watch);
    void markLost();

    _XDisplay* display_;
    std::function<void()> onLost_;
    std::atomic<bool> lost_{false};
};

}  // namespace velmo::platform::linux_impl
