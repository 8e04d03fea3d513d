#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmo::platform::linux_impl {

// Who owns the CLIPBOARD selection, as the X server announces each change of owner (XFixes), on a
// connection of its own so that no toolkit's event handling delays or swallows the news. `changed`
// runs on the main thread with the new owner window (0 when the selection was given up). Without an X
// display or the XFixes extension the watch is unavailable and never calls. Build on the main thread;
// `changed` must not end the watch.
class X11ClipboardOwnerWatch {
public:
    using Changed = std::function<void(unsigned long owner)>;

    // Without a display name, $DISPLAY is used: the connection opened ahead for it, when there is one.
    explicit X11ClipboardOwnerWatch(Changed changed, std::optional<std::string> displayName = std::nullopt);

    // Opens and sets up the connection of a watch on $DISPLAY on a thread of its own, so that the
    // watch made later takes it instead of waiting for the X server's answers (a launch: some round
    // trips on the way to the window). Once per process, after the toolkit's X connection is made; a
    // connection that no watch takes is closed at the process's end.
    static void connectAhead();
    ~X11ClipboardOwnerWatch();
    X11ClipboardOwnerWatch(const X11ClipboardOwnerWatch&) = delete;
    X11ClipboardOwnerWatch& operator=(const X11ClipboardOwnerWatch&) = delete;

    bool isAvailable() const;
    // The owner now, asked of the server (0 without one or when unavailable). Announcements of changes
    // the server made before this answer arrive later all the same.
    unsigned long currentOwner() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::platform::linux_impl
