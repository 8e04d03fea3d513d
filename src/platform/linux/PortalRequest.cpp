/*
 * Carries one portal call from its sending to its Response signal. The constructor subscribes on
 * the path the request is expected to have, send makes the call and moves the subscription if the
 * portal names another path, and the first Response ends the watching and reaches the handler. The
 * caller must put token() into the call's options, or the expected path will not match.
 * askPortalOffers stands apart and finds out whether the portal has an interface.
 */
#include "platform/linux/PortalRequest.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "platform/linux/DBusMessageReceiver.h"

namespace velmo::platform::linux_impl {

namespace {
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");
}  // namespace

// Shared so that the callbacks can hold it weakly: they do nothing after the PortalRequest is
// gone, and one already running keeps it alive to its end.
struct PortalRequest::State {
    QDBusConnection bus;
    QString token;
    QString watchedPath;
    ResponseHandler onResponse;
    DBusMessageReceiver* receiver = nullptr;  // deleted later once unwatched
    QObject* context = nullptr;               // parent of the reply watchers, deleted later with them

    explicit State(QDBusConnection connection) : bus(std::move(connection)) {}

    void watch(const QString& path) {
        watchedPath = path;
        bus.connect(kPortalService, path, kRequest, kResponse, receiver, SLOT(receive(QDBusMessage)));
    }
    void unwatch() {
        // A null receiver marks the request as no longer watched, so a second call, as from the
        // destructor after an answer, does nothing.
        if (!receiver) return;
        bus.disconnect(kPortalService, watchedPath, kRequest, kResponse, receiver, SLOT(receive(QDBusMessage)));
        // Not deleted at once: this may run inside the receiver's own slot.
        receiver->mute();
        receiver->deleteLater();
        receiver = nullptr;
        watchedPath.clear();
    }
    void follow(const QString& replyPath) {
        // Once the Response has come there is no receiver, and a late reply must not subscribe
        // again.
        if (!receiver || replyPath.isEmpty() || replyPath == watchedPath) return;
        bus.disconnect(kPortalService, watchedPath, kRequest, kResponse, receiver, SLOT(receive(QDBusMessage)));
        watch(replyPath);
    }
};

// Reads the interface's version property: a normal reply means offered, whatever the version, and
// an error means not. Without a bus the answer is given before the function returns; if the
// context is destroyed first, it is never given.
void askPortalOffers(const QDBusConnection& bus, const QString& interface, QObject* context,
                     std::function<void(bool offered)> answer) {
    if (!bus.isConnected()) {
        answer(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalObject,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         answer(finished->reply().type() == QDBusMessage::ReplyMessage);
                     });
}

QString PortalRequest::objectPath(const QDBusConnection& bus, const QString& kind, const QString& token) {
    // The bus name loses its colon and its dots become underscores: ":1.42" with kind "request"
    // and token "velmo_color3" gives the portal's object path followed by
    // "/request/1_42/velmo_color3".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalObject + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + token;
}

PortalRequest::PortalRequest(QDBusConnection bus, const QString& token, ResponseHandler onResponse)
    : state_(std::make_shared<State>(std::move(bus))) {
    state_->token = token;
    state_->onResponse = std::move(onResponse);
    state_->context = new QObject();
    state_->receiver = new DBusMessageReceiver([weak = std::weak_ptr<State>(state_)](const QDBusMessage& message) {
        const auto state = weak.lock();
        if (!state) return;
        const auto arguments = message.arguments();
        // A Response without arguments is read as 2, so it cannot pass for success, which is 0.
        const std::uint32_t response = arguments.isEmpty() ? 2u : arguments.at(0).toUInt();
        const QVariantMap results = arguments.size() > 1 ? qdbus_cast<QVariantMap>(arguments.at(1)) : QVariantMap();
        // The portal's request is over with its answer.
        state->unwatch();
        // A copy is called because the handler may destroy this PortalRequest, whose destructor
        // clears onResponse.
        if (auto handler = state->onResponse) handler(response, results);
    });
    // Subscribed before send can be called, so that a quick Response is not missed.
    if (state_->bus.isConnected()) state_->watch(objectPath(state_->bus, QStringLiteral("request"), token));
}

PortalRequest::~PortalRequest() {
    // Ends the listening here without telling the portal; close does both.
    state_->unwatch();
    state_->onResponse = nullptr;
    // Its watchers may be in the middle of their own signal.
    state_->context->deleteLater();
}

const QString& PortalRequest::token() const { return state_->token; }

QString PortalRequest::path() const { return state_->watchedPath; }

// onReply means just that the portal took the call; the result still comes through the
// constructor's handler. After an error nothing is watched any more, so onError is the last word.
void PortalRequest::send(const QDBusMessage& call, ErrorHandler onError, std::function<void()> onReply) {
    auto* watcher = new QDBusPendingCallWatcher(state_->bus.asyncCall(call), state_->context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, state_->context,
                     [weak = std::weak_ptr<State>(state_), onError = std::move(onError),
                      onReply = std::move(onReply)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const auto state = weak.lock();
                         if (!state) return;
                         // A reply that carries something other than an object path is also an
                         // error here, as QDBusPendingReply checks the type.
                         const QDBusPendingReply<QDBusObjectPath> reply = *w;
                         if (reply.isError()) {
                             state->unwatch();
                             if (onError) onError(reply.error());
                             return;
                         }
                         state->follow(reply.value().path());
                         if (onReply) onReply();
                     });
}

void PortalRequest::close() {
    // Copied first, since unwatch clears the path. An empty one means that the request was
    // answered, failed or was never watched, so there is nothing to close.
    const QString path = state_->watchedPath;
    state_->unwatch();
    if (path.isEmpty() || !state_->bus.isConnected()) return;
    state_->bus.call(QDBusMessage::createMethodCall(kPortalService, path, kRequest, QStringLiteral("Close")),
                     QDBus::NoBlock);
}

void PortalRequest::stopWatching() { state_->unwatch(); }

}  // namespace velmo::platform::linux_impl
