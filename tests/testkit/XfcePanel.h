#pragma once

#include <optional>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PrivateBus.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// A real desktop panel with a tray for tests: xfce4-panel, with its settings daemon, on the given X
// display and a private session bus of its own, its settings in a temporary home. Its tray plugin is
// both the bus's StatusNotifierWatcher (with a host) and the X11 system tray (XEmbed). Ready once the
// watcher answers.
class XfcePanel {
public:
    explicit XfcePanel(const std::string& display);
    XfcePanel(const XfcePanel&) = delete;
    XfcePanel& operator=(const XfcePanel&) = delete;

    // Empty when the panel runs, else why it does not.
    const std::string& problem() const { return problem_; }
    const std::string& busAddress() const { return bus_.address(); }
    // The items its watcher lists now ("NAME/PATH"); empty when it does not answer.
    std::vector<std::string> items() const;

private:
    TempDir dir_;
    PrivateBus bus_;
    std::optional<ChildProcess> settings_;  // after the bus: they end first
    std::optional<ChildProcess> panel_;
    std::string problem_;
};

}  // namespace velmo::testkit
