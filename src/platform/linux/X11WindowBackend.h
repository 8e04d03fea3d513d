#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/X11Session.h"

namespace velmo::platform::linux_impl {

// Other applications' windows as an EWMH window manager manages them, on an X connection of its own
// (opened on first use, opened again after it was lost; a lost connection never ends the process).
// An application is a process that owns managed windows (_NET_CLIENT_LIST): the process the X server
// knows as the window's client (X-Resource), and only where the server cannot tell, the window's own
// _NET_WM_PID; never 1 or 2, the numbers a sandbox gives its own processes. Any client may rewrite the
// root's lists, so only their first 512 windows are looked at. Without an X11 session, without a
// display, or without an EWMH window manager (_NET_SUPPORTING_WM_CHECK) no application has windows.
//
// Frames are the client area plus _NET_FRAME_EXTENTS, in root coordinates. Changes are asked of the
// window manager, and each waits (bounded) until the window manager has taken it up, so that what is
// read next shows it. Thread-safe: every call holds the connection alone.
class X11WindowBackend {
public:
    using WindowId = unsigned long;

    // What the windows of one process say about it.
    struct Application {
        int processIdentifier = 0;
        // One of its windows is neither a dock nor the desktop and does not skip the taskbar.
        bool regular = false;
        // Every one of its windows is minimized (_NET_WM_STATE_HIDDEN).
        bool hidden = false;
        // One of its windows is a file manager's (GNOME Files, Thunar, Dolphin, PCManFM, Nemo, Caja by
        // WM_CLASS), which stands for Finder.
        bool fileManager = false;
        bool operator==(const Application&) const = default;
    };

    struct Frame {
        long x = 0;
        long y = 0;
        long width = 0;
        long height = 0;
        bool operator==(const Frame&) const = default;
    };

    enum class WindowKind { normal, dialog, other };

    // Make it on the main thread: the first one installs the process's Xlib error handler that drops
    // these connections' errors. Without a display name, $DISPLAY is used.
    explicit X11WindowBackend(std::optional<std::string> displayName = std::nullopt,
                              SessionEnvironment environment = SessionEnvironment::current());
    ~X11WindowBackend();
    X11WindowBackend(const X11WindowBackend&) = delete;
    X11WindowBackend& operator=(const X11WindowBackend&) = delete;

    // The processes that own managed windows, in the order of their first window in _NET_CLIENT_LIST.
    // An X11 session with a display to connect to; under Wayland the display is XWayland's, whose
    // windows are not the desktop's. Opens no connection.
    bool isAvailableInSession() const;
    std::vector<Application> applications();
    // The owner of _NET_ACTIVE_WINDOW, or nothing.
    std::optional<int> activeProcess();
    // The process's managed windows, front first (_NET_CLIENT_LIST_STACKING); nothing when the windows
    // cannot be known at all (no session, display or window manager).
    std::optional<std::vector<WindowId>> windowsOf(int processIdentifier);

    // Window calls answer invalidUIElement for a window that is no longer managed and cannotComplete
    // when the windows cannot be known.
    AccessibilityError frame(WindowId window, Frame& frame);
    // Moves the frame's top-left corner there (_NET_MOVERESIZE_WINDOW, north-west gravity); fails where
    // the window manager does not offer the request or does not let the window move.
    AccessibilityError move(WindowId window, long x, long y);
    AccessibilityError isMinimized(WindowId window, bool& minimized);
    // Minimizes (XIconifyWindow) or maps the window again.
    AccessibilityError setMinimized(WindowId window, bool minimized);
    AccessibilityError kind(WindowId window, WindowKind& kind);
    // Whether the window's own WM_CLASS names a file manager (the class list of Application).
    AccessibilityError isFileManagerWindow(WindowId window, bool& fileManager);
    // Whether the window manager lets the window be closed: _NET_WM_ACTION_CLOSE in
    // _NET_WM_ALLOWED_ACTIONS, or no such list.
    AccessibilityError canClose(WindowId window, bool& closable);
    // Asks the window manager to close the window (_NET_CLOSE_WINDOW), the application decides; fails
    // where the window manager does not offer the request or does not let the window close.
    AccessibilityError close(WindowId window);

    // Minimizes, or maps again, every window of the process; false when it has none or one failed.
    bool hide(int processIdentifier);
    bool unhide(int processIdentifier);

private:
    struct Connection;
    std::unique_ptr<Connection> connect();
    Connection* usable();
    // Acts on a managed window with the connection held: cannotComplete where the windows cannot be
    // known, invalidUIElement for a window no longer managed.
    AccessibilityError onClient(WindowId window, const std::function<AccessibilityError(Connection&)>& act);

    std::mutex mutex_;
    std::optional<std::string> displayName_;
    SessionEnvironment environment_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace velmo::platform::linux_impl
