#pragma once

#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

#include <optional>
#include <string>

namespace velmo::testkit {

// A private X server on a display number it picks itself (-displayfd), killed at the end. Its
// complaints go to a log, shown only when it does not start.
class Xvfb {
public:
    Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Empty when the server runs, else why it does not.
    const std::string& problem() const { return problem_; }
    // ":N"
    const std::string& display() const { return display_; }

    // Ends the server now, as a closed session would: its clients lose their connection.
    void kill();

private:
    TempDir dir_;
    std::optional<ChildProcess> process_;  // after the folder: it ends before its log goes
    std::string problem_;
    std::string display_;
};

}  // namespace velmo::testkit
