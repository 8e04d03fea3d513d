#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>

namespace velmo::platform::linux_impl {

// The desktop portal's service and object.
inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalObject = QStringLiteral("/org/freedesktop/portal/desktop");

// Asks, without waiting, whether the portal offers the interface: the frontend lists only the portals
// its desktop implements, so one without it answers that it has no such interface, and a bus without
// a portal that the name has no owner. The answer comes on the main loop while the context lives;
// without a bus it is false at once.
void askPortalOffers(const QDBusConnection& bus, const QString& interface, QObject* context,
                     std::function<void(bool offered)> answer);

// One call of the desktop portal that answers through a request object. The request's path follows
// from our bus name and the handle_token, so its Response is watched before the call is made: the
// answer may come right behind the reply. A reply that names another path (an older portal) moves the
// watch there. The first Response is handed on and ends the watch. Main thread only; nothing is handed
// on once the request is gone, and it may go from inside its own handlers.
class PortalRequest {
public:
    // The portal's answer: 0 success, 1 cancelled by the user, 2 ended otherwise; and its results.
    using ResponseHandler = std::function<void(std::uint32_t response, const QVariantMap& results)>;
    using ErrorHandler = std::function<void(const QDBusError& error)>;

    PortalRequest(QDBusConnection bus, const QString& token, ResponseHandler onResponse);
    ~PortalRequest();
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

    // The handle_token the call must carry in its options.
    const QString& token() const;
    // Where the Response is watched; empty once it is not any more.
    QString path() const;

    // Sends the call without waiting; an error reply goes to the handler instead of a Response. The
    // portal's reply, when it is no error, is told to onReply (after the watch followed its path).
    void send(const QDBusMessage& call, ErrorHandler onError, std::function<void()> onReply = nullptr);
    // Stops watching and ends the request on the portal (Request.Close), without waiting.
    void close();
    void stopWatching();

    // The path of an object the portal makes for our connection under "request" or "session".
    static QString objectPath(const QDBusConnection& bus, const QString& kind, const QString& token);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velmo::platform::linux_impl
