/*
 * Starts an X server as a child process and learns its display number from the line it writes to
 * descriptor 3. The number alone does not count as ready: the constructor also waits for the
 * matching socket and only then sets display_. On failure problem_ holds the reason and display_
 * stays empty.
 */
#include "testkit/Xvfb.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace velmo::testkit {

namespace {

bool waitForSocket(const std::filesystem::path& socket, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(socket)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // With no descriptors to watch, poll is a plain 10 ms sleep between looks.
        pollfd none{};
        ::poll(&none, 0, 10);  // a short real-time wait for another process
    }
    return true;
}

}  // namespace

Xvfb::Xvfb() {
    using namespace std::chrono_literals;
    const char* server = "/usr/bin/Xvfb";
    if (::access(server, X_OK) != 0) {
        problem_ = "/usr/bin/Xvfb is not installed (scripts/setup installs it)";
        return;
    }
    constexpr int kDisplayDescriptor = 3;  // where Xvfb writes its display number
    ChildProcess::Options options;
    options.arguments = {server, "-displayfd", std::to_string(kDisplayDescriptor), "-nolisten", "tcp",
                         "-screen", "0", "640x480x24"};
    options.log = dir_ / "xvfb.log";
    options.lineDescriptor = kDisplayDescriptor;
    options.stopSignal = SIGTERM;
    process_.emplace(std::move(options));
    if (!process_->startProblem().empty()) {
        problem_ = "Xvfb could not be started";
        return;
    }
    const std::string number = process_->readLineWithin(15s);
    // The two waits have a limit each, 30 s together. A line "5" leads to socket X5 and display
    // ":5".
    if (number.empty() || !waitForSocket("/tmp/.X11-unix/X" + number, 15s)) {
        problem_ = "Xvfb did not come up: " + process_->logText();
        return;
    }
    display_ = ":" + number;
}

void Xvfb::kill() {
    if (process_) process_->stop(SIGTERM);
}

}  // namespace velmo::testkit
