#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/PrivateBus.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// Thunar, the Xfce file manager, as a user runs it: on the given X display (with a window manager),
// with a private session bus and its settings daemon (xfconfd) of its own, and its settings in a
// temporary home. It opens one window on each folder given; ready once the window manager lists them.
class ThunarSession {
public:
    ThunarSession(const std::string& display, const std::vector<std::filesystem::path>& folders);
    ThunarSession(const ThunarSession&) = delete;
    ThunarSession& operator=(const ThunarSession&) = delete;

    // Empty when Thunar runs with its windows, else why it does not.
    const std::string& problem() const { return problem_; }
    const std::string& busAddress() const { return bus_.address(); }
    const std::filesystem::path& home() const { return dir_.path(); }
    // The environment Thunar and its settings daemon run in: display, bus and the temporary home.
    const std::map<std::string, std::string>& environment() const { return environment_; }
    int pid() const { return thunar_ ? thunar_->pid() : -1; }

    // The ids of Thunar's windows that the window manager lists now.
    std::vector<unsigned long> windows() const;
    // A property of the "thunar" channel as xfconf-query reads it; nothing when it is not set.
    std::optional<std::string> setting(const std::string& property) const;
    // Thunar's exit status once it ended by itself within the real-time limit, else -1.
    int waitForExit(std::chrono::milliseconds limit) { return thunar_ ? thunar_->waitForExit(limit) : -1; }

private:
    TempDir dir_;
    std::string display_;
    PrivateBus bus_;
    std::map<std::string, std::string> environment_;
    std::optional<ChildProcess> settings_;  // after the bus: they end first
    std::optional<ChildProcess> thunar_;
    std::string problem_;
};

}  // namespace velmo::testkit
