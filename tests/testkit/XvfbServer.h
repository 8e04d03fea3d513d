#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// A private X server on a display number it picks itself (-displayfd), ended with the object. Its
// complaints (and the window manager's) go to logs, shown only when it does not start. Tests that
// cannot have one skip with problem().
class XvfbServer {
public:
    struct Options {
        // "WIDTHxHEIGHTxDEPTH" per screen; more than one gives screens :N.0, :N.1, …
        std::vector<std::string> screens{"640x480x24"};
        // Starts openbox on the display and waits until it announces itself as the EWMH window manager.
        bool windowManager = false;
        // Logs every client that connects ("client N connected from local host"), so that a test can
        // tell that a program never opened the display.
        bool auditConnections = false;
    };

    XvfbServer();
    explicit XvfbServer(Options options);
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer();

    // Empty when the server (and the window manager, when asked for) runs, else why it does not.
    const std::string& problem() const { return problem_; }
    // ":N"
    const std::string& display() const { return display_; }

    // What the server has logged so far.
    std::string log() const;

    // Ends the server (and its window manager) now, as a lost X server looks to its clients.
    void kill();

private:
    TempDir dir_;
    std::optional<ChildProcess> server_;  // after the folder: they end before their logs go
    std::optional<ChildProcess> windowManager_;
    std::string problem_;
    std::string display_;
};

}  // namespace velmo::testkit
