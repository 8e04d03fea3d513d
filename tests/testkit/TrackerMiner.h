#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PrivateBus.h"

namespace velmo::testkit {

// Tracker's real file miner (/usr/libexec/tracker-miner-fs-3) on a private session bus of its own, as
// a desktop session runs it for its user, with the given environment (its home and XDG folders) and
// the bus's address added to it. Ready once the miner owns its name on the bus.
class TrackerMiner {
public:
    TrackerMiner(std::map<std::string, std::string> environment, const std::filesystem::path& log);
    TrackerMiner(const TrackerMiner&) = delete;
    TrackerMiner& operator=(const TrackerMiner&) = delete;

    // Empty when the miner runs, else why it does not.
    const std::string& problem() const { return problem_; }
    // The environment given, with DBUS_SESSION_BUS_ADDRESS naming the bus.
    const std::map<std::string, std::string>& environment() const { return environment_; }

private:
    PrivateBus bus_;
    std::map<std::string, std::string> environment_;
    std::optional<ChildProcess> miner_;  // after the bus: it ends first
    std::string problem_;
};

}  // namespace velmo::testkit
