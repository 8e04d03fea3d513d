#pragma once

#include <optional>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// A private PulseAudio server (pulseaudio -n, no default configuration) on a socket in a temporary
// folder, with a temporary home and runtime folder: two null sinks "first" and "second" (the default
// output, described "First" and "Second") and a null source "mic" (the default input, "Mic"). Tests
// point PULSE_SERVER at server(). Ended with the object.
class PulseServer {
public:
    PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty when the server runs, else why it does not.
    const std::string& problem() const { return problem_; }
    // "unix:/…/socket"
    const std::string& server() const { return server_; }

private:
    TempDir dir_;
    std::optional<ChildProcess> daemon_;  // after the folder: it ends before its files go
    std::string server_;
    std::string problem_;
};

}  // namespace velmo::testkit
