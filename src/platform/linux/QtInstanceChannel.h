#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Cancellable.h"
#include "platform/MainLoop.h"
#include "support/UniqueFd.h"

class QSocketNotifier;

namespace velmo::platform::linux_impl {

// Whether the process at the other end of the connected socket runs as this user.
bool peerIsThisUser(int socket);

// The primary instance's end of the single-instance socket: each connection of a process of this
// user brings one short request line ("reopen" or "finder") and is ended after it, or when the peer
// sends more than a request can hold or goes away.
//
// Nothing a peer does holds the instance's descriptors: a connection that has not sent its line
// within requestDeadline is ended; at most maximumConnections are open at once (further peers wait in
// the listener's queue until one ends); and when the process has no descriptor left, accepting
// pauses for acceptPause instead of spinning on a listener that stays readable.
class QtInstanceChannel : public QObject {
public:
    struct Limits {
        std::chrono::milliseconds requestDeadline{2000};
        std::size_t maximumConnections = 16;
        std::chrono::milliseconds acceptPause{1000};
    };
    using RequestHandler = std::function<void(const std::string& line)>;

    // `listener` is a listening, non-blocking socket; deadlines and pauses run on `clock`.
    QtInstanceChannel(support::UniqueFd listener, std::shared_ptr<MainLoop> clock, RequestHandler onRequest,
                      Limits limits, QObject* parent = nullptr);
    ~QtInstanceChannel() override;

    std::size_t openConnections() const { return connections_.size(); }
    // False while the connections are at their cap or accepting pauses.
    bool isAccepting() const;

private:
    struct Connection {
        support::UniqueFd fd;
        QSocketNotifier* notifier = nullptr;
        std::string received;
        Cancellable deadline;
    };

    void acceptConnections();
    void readSome(int id);
    void finish(int id);
    void updateListening();

    support::UniqueFd listener_;
    std::shared_ptr<MainLoop> clock_;
    RequestHandler onRequest_;
    Limits limits_;
    QSocketNotifier* listenerNotifier_ = nullptr;
    std::map<int, Connection> connections_;
    int nextId_ = 0;
    bool paused_ = false;
    Cancellable pause_;
};

}  // namespace velmo::platform::linux_impl
