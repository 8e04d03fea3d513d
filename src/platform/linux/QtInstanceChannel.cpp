/*
 * Accepts local connections, takes one short line from each and hands it to the request handler.
 * The listener's notifier drives acceptConnections, and each accepted socket gets its own notifier
 * and a deadline, which lead to readSome and finish. Every way a connection ends while the channel
 * lives goes through finish, which also lets the listener accept again. The notifiers need a
 * running Qt event loop.
 */
#include "platform/linux/QtInstanceChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cctype>
#include <cerrno>

namespace velmo::platform::linux_impl {

namespace {

// A reopen or Finder request is one short line; a peer that sends more is dropped.
constexpr std::size_t kMaximumRequest = 64;

}  // namespace

// The kernel supplies the credentials, so the peer cannot state them itself; a failed query counts
// as another user.
bool peerIsThisUser(int socket) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

QtInstanceChannel::QtInstanceChannel(support::UniqueFd listener, std::shared_ptr<MainLoop> clock,
                                     RequestHandler onRequest, Limits limits, QObject* parent)
    : QObject(parent),
      listener_(std::move(listener)),
      clock_(std::move(clock)),
      onRequest_(std::move(onRequest)),
      limits_(limits) {
    listenerNotifier_ = new QSocketNotifier(listener_.get(), QSocketNotifier::Read, this);
    connect(listenerNotifier_, &QSocketNotifier::activated, this, [this] { acceptConnections(); });
}

QtInstanceChannel::~QtInstanceChannel() {
    // These tasks capture this, and the shared clock may outlive the channel.
    pause_.cancel();
    for (auto& [id, connection] : connections_) connection.deadline.cancel();
}

bool QtInstanceChannel::isAccepting() const { return listenerNotifier_->isEnabled(); }

void QtInstanceChannel::acceptConnections() {
    while (connections_.size() < limits_.maximumConnections) {
        support::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors (or memory) the waiting peer stays queued and the listener
            // readable: watching it now would only spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The flag must be set before the loop ends: updateListening then turns the
                // notifier off, and only the pause task clears it.
                paused_ = true;
                pause_ = clock_->after(limits_.acceptPause, [this] {
                    paused_ = false;
                    updateListening();
                });
            }
            break;
        }
        // Only processes of this user may talk to the instance socket.
        if (!peerIsThisUser(fd.get())) continue;
        // The callbacks hold the id, not a reference: ids are not reused, so a late call finds no
        // entry and does nothing.
        const int id = nextId_++;
        Connection& connection = connections_[id];
        connection.fd = std::move(fd);
        connection.notifier = new QSocketNotifier(connection.fd.get(), QSocketNotifier::Read, this);
        connect(connection.notifier, &QSocketNotifier::activated, this, [this, id] { readSome(id); });
        // The time runs from acceptance and is not extended by data, so sending byte by byte gains
        // a peer nothing.
        connection.deadline = clock_->after(limits_.requestDeadline, [this, id] { finish(id); });
    }
    updateListening();
}

void QtInstanceChannel::readSome(int id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    char chunk[kMaximumRequest + 1];
    const ssize_t count = ::recv(connection.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero means the peer closed; a line without its newline is discarded.
    if (count <= 0) return finish(id);
    connection.received.append(chunk, static_cast<std::size_t>(count));
    const auto end = connection.received.find('\n');
    if (end == std::string::npos) {
        if (connection.received.size() > kMaximumRequest) finish(id);
        return;
    }
    // A newline may come too late: 60 bytes held, then 10 more with the newline last put it at
    // index 69, over the limit of 64.
    if (end > kMaximumRequest) return finish(id);
    std::string line = connection.received.substr(0, end);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    // The line is a copy because finish erases the buffer; the handler runs with the connection
    // already gone.
    finish(id);
    onRequest_(line);
}

void QtInstanceChannel::finish(int id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    connection.deadline.cancel();
    // Called from the notifier's own signal: it goes once that has returned.
    connection.notifier->setEnabled(false);
    connection.notifier->deleteLater();
    // The reference is invalid after this; the freed place may let the listener resume.
    connections_.erase(found);
    updateListening();
}

void QtInstanceChannel::updateListening() {
    // Peers beyond the cap wait in the listener's queue until a connection ends.
    listenerNotifier_->setEnabled(!paused_ && connections_.size() < limits_.maximumConnections);
}

}  // namespace velmo::platform::linux_impl
