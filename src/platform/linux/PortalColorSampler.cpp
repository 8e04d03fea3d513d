#include "platform/linux/PortalColorSampler.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "platform/linux/DBusMessageReceiver.h"

namespace velmo::platform::linux_impl {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");

// The colour of a Response's results: a structure of three sRGB doubles under "color".
std::optional<SampledColor> colorOf(const QDBusMessage& message) {
    const auto arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toUInt() != 0) return std::nullopt;
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments.at(1));
    const QVariant color = results.value(QStringLiteral("color"));
    if (!color.canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument structure = color.value<QDBusArgument>();
    if (structure.currentType() != QDBusArgument::StructureType) return std::nullopt;
    SampledColor sampled;
    structure.beginStructure();
    structure >> sampled.red >> sampled.green >> sampled.blue;
    structure.endStructure();
    return sampled;
}

}  // namespace

PortalColorSampler::PortalColorSampler() : PortalColorSampler(QDBusConnection::sessionBus()) {}

PortalColorSampler::PortalColorSampler(QDBusConnection sessionBus)
    : session_(std::move(sessionBus)), context_(std::make_unique<QObject>()) {}

PortalColorSampler::~PortalColorSampler() {
    for (auto& [id, request] : requests_) unwatch(request);
}

void PortalColorSampler::watch(Request& request, const QString& path) {
    request.watchedPath = path;
    session_.connect(kPortal, path, kRequest, kResponse, request.responses, SLOT(receive(QDBusMessage)));
}

void PortalColorSampler::unwatch(Request& request) {
    if (!request.responses) return;
    session_.disconnect(kPortal, request.watchedPath, kRequest, kResponse, request.responses,
                        SLOT(receive(QDBusMessage)));
    // Not deleted at once: this may run inside the watcher's own slot.
    request.responses->mute();
    request.responses->deleteLater();
    request.responses = nullptr;
}

void PortalColorSampler::finish(int id, std::optional<SampledColor> color) {
    const auto it = requests_.find(id);
    if (it == requests_.end()) return;
    Request request = std::move(it->second);
    requests_.erase(it);
    unwatch(request);
    if (request.handler) request.handler(color);
}

void PortalColorSampler::showSampler(SelectionHandler handler) {
    const int id = next_++;
    Request& request = requests_[id];
    request.handler = std::move(handler);
    if (!session_.isConnected()) {
        // No bus, no portal: answered as a cancel, later, as any answer comes.
        QMetaObject::invokeMethod(
            context_.get(), [this, id] { finish(id, std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // The request's path follows from our bus name and the token, so its Response is watched before the
    // call: the answer may come right behind the reply.
    const QString token = QStringLiteral("velmo_color%1").arg(id);
    QString sender = session_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    request.responses =
        new DBusMessageReceiver([this, id](const QDBusMessage& message) { finish(id, colorOf(message)); });
    request.responses->setParent(context_.get());
    watch(request, kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath,
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("PickColor"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    call << QString() << options;
    auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(call), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                     [this, id](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusPendingReply<QDBusObjectPath> reply = *w;
                         if (reply.isError()) {
                             finish(id, std::nullopt);
                             return;
                         }
                         const auto it = requests_.find(id);
                         if (it == requests_.end() || reply.value().path() == it->second.watchedPath) return;
                         // An older portal picked its own path: watch that one instead.
                         auto* responses = it->second.responses;
                         session_.disconnect(kPortal, it->second.watchedPath, kRequest, kResponse, responses,
                                             SLOT(receive(QDBusMessage)));
                         watch(it->second, reply.value().path());
                     });
}

}  // namespace velmo::platform::linux_impl
