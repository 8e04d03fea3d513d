#pragma once

#include <optional>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// A private X server on a display number it picks itself (-displayfd), ended at the end. Its
// complaints go to a log, shown only when it does not start.
class XvfbServer {
public:
    // The screen as Xvfb takes it, "WIDTHxHEIGHTxDEPTH".
    explicit XvfbServer(const std::string& screen = "640x480x24");
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server runs, else why it does not.
    const std::string& problem() const { return problem_; }
    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

private:
    TempDir dir_;
    std::optional<ChildProcess> process_;  // after the folder: it ends before its log goes
    std::string problem_;
    std::string display_;
};

}  // namespace velmo::testkit
