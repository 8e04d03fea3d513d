/*
 * Starts the Tracker file miner on a private bus and holds the constructor until the miner's name
 * appears there. A failure at any step leaves its reason in problem_.
 */
#include "testkit/TrackerMiner.h"

#include <chrono>

namespace velmo::testkit {

TrackerMiner::TrackerMiner(std::map<std::string, std::string> environment, const std::filesystem::path& log)
    : environment_(std::move(environment)) {
    if (!bus_.problem().empty()) {
        problem_ = bus_.problem();
        return;
    }
    // Set after the caller's variables are taken over, so the private bus replaces any address
    // they hold.
    environment_["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
    ChildProcess::Options options;
    options.arguments = {"/usr/libexec/tracker-miner-fs-3"};
    options.environment = environment_;
    options.log = log;
    miner_.emplace(std::move(options));
    if (!miner_->startProblem().empty()) {
        problem_ = "tracker-miner-fs-3 could not be started: " + miner_->startProblem();
        return;
    }
    // Until the miner owns its name on the bus.
    ChildProcess::Options wait;
    // gdbus gives up by itself after 60 seconds, before the 90-second limit on its process below.
    wait.arguments = {"/usr/bin/gdbus", "wait", "--session",
                      "--timeout",      "60",   "org.freedesktop.Tracker3.Miner.Files"};
    wait.environment = environment_;
    wait.log = log.string() + ".wait";
    ChildProcess waiting(std::move(wait));
    if (!waiting.startProblem().empty() || waiting.waitForExit(std::chrono::seconds(90)) != 0)
        problem_ = "the miner did not appear: " + miner_->logText();
}

}  // namespace velmo::testkit
