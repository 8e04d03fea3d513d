/*
 * Starts a dbus-daemon on a configuration written for this one bus and learns its address from the
 * line it prints. The constructor without a service folder passes on an empty path, which leaves
 * the servicedir entry out. A missing program, a failed start or a daemon that prints nothing
 * leaves its reason in problem_.
 */
#include "testkit/PrivateBus.h"

#include <unistd.h>

#include <csignal>
#include <fstream>

using namespace std::chrono_literals;

namespace velmo::testkit {

PrivateBus::PrivateBus(Kind kind) : PrivateBus(kind, {}) {}

PrivateBus::PrivateBus(Kind kind, const std::filesystem::path& serviceFolder) {
    const char* daemon = "/usr/bin/dbus-daemon";
    if (::access(daemon, X_OK) != 0) {
        problem_ = "/usr/bin/dbus-daemon is not installed";
        return;
    }
    // The session configuration lets the bus's own user do everything; a system-bus stand-in needs
    // the same, since the test (not root services) owns the names on it.
    const std::filesystem::path config = dir_ / "bus.conf";
    {
        // The stream lives in a block of its own, so the file is flushed and closed before the
        // daemon reads it.
        std::ofstream out(config);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>"
            << (kind == Kind::system ? "system" : "session")
            << "</type>\n"
               "  <listen>unix:dir="
            << dir_.path().string()
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n";
        if (!serviceFolder.empty()) out << "  <servicedir>" << serviceFolder.string() << "</servicedir>\n";
        out << "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
    }
    ChildProcess::Options options;
    // --nofork keeps the bus in the child process itself, where the stop signal reaches it. The
    // address goes to descriptor 1, the one that lineDescriptor names below.
    options.arguments = {daemon,       "--config-file=" + config.string(),
                         "--nofork",   "--nopidfile",
                         "--nosyslog", "--print-address=1"};
    options.log = dir_ / "dbus-daemon.log";
    options.lineDescriptor = STDOUT_FILENO;
    options.stopSignal = SIGKILL;
    daemon_.emplace(std::move(options));
    if (!daemon_->startProblem().empty()) {
        problem_ = "dbus-daemon could not be started";
        return;
    }
    // The configuration names only a folder to listen in and the daemon picks the socket's name,
    // so the address has to come from the daemon.
    address_ = daemon_->readLineWithin(10s);
    if (address_.empty()) problem_ = "dbus-daemon printed no address: " + daemon_->logText();
}

void PrivateBus::stop() {
    // Does nothing when the constructor gave up before starting a daemon; address_ keeps its old
    // value afterwards.
    if (daemon_) daemon_->stop(SIGKILL);
}

}  // namespace velmo::testkit
