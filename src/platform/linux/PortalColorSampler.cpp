/*
 * Asks the desktop portal for a screen colour and hands the answer to the caller's handler.
 * showSampler files the handler under a new id and sends PickColor; a missing bus, an error reply
 * and the portal's Response all lead to finish with that id. finish takes the entry out of the
 * map, so a handler is called once at most.
 */
#include "platform/linux/PortalColorSampler.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QVariantMap>

#include "platform/linux/PortalRequest.h"

namespace velmo::platform::linux_impl {

namespace {

// The colour of a Response's results: a structure of three sRGB doubles under "color".
ColorSampler::Selection colorOf(std::uint32_t response, const QVariantMap& results) {
    constexpr auto none = ColorSampler::Failure::cancelled;
    if (response != 0) return none;
    const QVariant color = results.value(QStringLiteral("color"));
    if (!color.canConvert<QDBusArgument>()) return none;
    const QDBusArgument structure = color.value<QDBusArgument>();
    // Checked before reading, so that a value of another shape ends as a cancel instead of being
    // unpacked as three doubles.
    if (structure.currentType() != QDBusArgument::StructureType) return none;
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

PortalColorSampler::~PortalColorSampler() = default;

void PortalColorSampler::finish(int id, Selection color) {
    const auto it = requests_.find(id);
    if (it == requests_.end()) return;
    // The entry leaves the map before the handler runs, so the handler may call showSampler again.
    // The local keeps the PortalRequest until the handler has returned.
    Request request = std::move(it->second);
    requests_.erase(it);
    if (request.handler) request.handler(color);
}

void PortalColorSampler::showSampler(SelectionHandler handler) {
    const int id = next_++;
    Request& request = requests_[id];
    request.handler = std::move(handler);
    if (!session_.isConnected()) {
        // No bus, no portal: answered later, as any answer comes.
        QMetaObject::invokeMethod(
            context_.get(), [this, id] { finish(id, Failure::unavailable); }, Qt::QueuedConnection);
        return;
    }
    // The request listens from its construction, before the call goes out. Id 3 gives the token
    // "velmo_color3".
    request.portal = std::make_unique<PortalRequest>(
        session_, QStringLiteral("velmo_color%1").arg(id),
        [this, id](std::uint32_t response, const QVariantMap& results) { finish(id, colorOf(response, results)); });
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalObject,
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("PickColor"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), request.portal->token());
    call << QString() << options;
    // An error instead of a request: no portal, or one whose desktop has no sampler.
    request.portal->send(call, [this, id](const QDBusError&) { finish(id, Failure::unavailable); });
}

}  // namespace velmo::platform::linux_impl
