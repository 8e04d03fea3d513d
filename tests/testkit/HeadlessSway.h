#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// A private Wayland compositor without screens or input devices, its runtime folder and home in a
// temporary folder, ended with the object. Ready once its wayland-N socket appears; clients reach it
// with WAYLAND_DISPLAY set to the socket's absolute path (clientEnvironment()). Its complaints go to a
// log, shown only when it does not start. Tests that cannot have one skip with problem().
class HeadlessCompositor {
public:
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;
    virtual ~HeadlessCompositor();

    // Empty when the compositor runs, else why it does not.
    const std::string& problem() const { return problem_; }
    // The absolute path of its socket.
    const std::string& display() const { return display_; }
    // WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a client.
    std::map<std::string, std::string> clientEnvironment() const;

    // Ends the compositor now, as a crashed compositor looks to its clients.
    void kill();

protected:
    HeadlessCompositor() = default;
    // What the compositor wrote so far.
    std::string logText() const;
    void fail(std::string problem) { problem_ = std::move(problem); }
    // Runs the program (absolute path first) with these variables on top of the runtime folder and home.
    void start(std::vector<std::string> arguments, std::map<std::string, std::string> environment,
               bool dropRoot);
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::optional<ChildProcess> compositor_;  // after the folder: it ends before its log goes
    std::string problem_;
    std::string display_;
};

// sway on wlroots' headless backend with the pixman renderer and no XWayland. sway refuses to run as
// root: under root the folder is given to "nobody" and sway runs as that user.
class HeadlessSway : public HeadlessCompositor {
public:
    HeadlessSway();
    // The socket of sway's IPC (swaymsg -s), once sway has made it.
    std::optional<std::string> ipcSocket() const;
};

// weston's headless backend, which (like GNOME's compositor) offers no clipboard manager protocol.
// With XWayland, weston starts its X server when the first X client comes, on xDisplay(), and
// bridges the clipboard between the two.
class HeadlessWeston : public HeadlessCompositor {
public:
    explicit HeadlessWeston(bool xwayland = false);
    // The display name of its XWayland (":N"); empty without one.
    const std::string& xDisplay() const { return xDisplay_; }

private:
    std::string xDisplay_;
};

}  // namespace velmo::testkit
