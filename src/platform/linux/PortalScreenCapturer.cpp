/*
 * Takes screenshots through the desktop portal without blocking the main loop. capture() stores
 * the completion under a fresh id and sends the call; a response or an error then reaches finish()
 * with that id, which removes the entry and calls the completion. The callbacks carry the id
 * instead of a pointer to the entry, so one that comes late finds no entry and does nothing.
 */
#include "platform/linux/PortalScreenCapturer.h"

#include <QDBusMessage>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include "platform/linux/PortalRequest.h"

namespace velmo::platform::linux_impl {

namespace {

const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");

ScreenCapturer::Outcome outcomeOf(std::uint32_t response, const QVariantMap& results) {
    if (response != 0) return ScreenCapturer::Failure::cancelled;
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile() || uri.toLocalFile().isEmpty()) return ScreenCapturer::Failure::noFile;
    return std::filesystem::path(uri.toLocalFile().toStdString());
}

}  // namespace

PortalScreenCapturer::PortalScreenCapturer() : PortalScreenCapturer(QDBusConnection::sessionBus()) {}

PortalScreenCapturer::PortalScreenCapturer(QDBusConnection sessionBus)
    : session_(std::move(sessionBus)), context_(std::make_unique<QObject>()) {
    askPortalOffers(session_, kScreenshot, context_.get(), [this](bool offered) {
        // Until this answer comes available_ is empty, which means unknown and not false.
        available_ = offered;
        availabilityChanged();
    });
}

PortalScreenCapturer::~PortalScreenCapturer() = default;

void PortalScreenCapturer::finish(int id, Outcome outcome) {
    const auto it = requests_.find(id);
    if (it == requests_.end()) return;
    // The entry leaves the map before the completion runs, so the completion may call capture()
    // again. The local keeps the PortalRequest alive until this method ends.
    Request request = std::move(it->second);
    requests_.erase(it);
    if (request.completion) request.completion(std::move(outcome));
}

void PortalScreenCapturer::capture(bool interactive, Completion completion) {
    const int id = next_++;
    Request& request = requests_[id];
    request.completion = std::move(completion);
    if (!session_.isConnected()) {
        // Queued, so that the completion runs after capture() has returned and not inside it.
        QMetaObject::invokeMethod(
            context_.get(), [this, id] { finish(id, Failure::unavailable); }, Qt::QueuedConnection);
        return;
    }
    request.portal = std::make_unique<PortalRequest>(
        session_, QStringLiteral("velmo_screenshot%1").arg(id),
        [this, id](std::uint32_t response, const QVariantMap& results) { finish(id, outcomeOf(response, results)); });
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalObject, kScreenshot,
                                                       QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), request.portal->token());
    options.insert(QStringLiteral("interactive"), interactive);
    call << QString() << options;
    // An error instead of a request: no portal, or one whose desktop takes no screenshots.
    request.portal->send(call, [this, id](const QDBusError&) { finish(id, Failure::unavailable); });
}

}  // namespace velmo::platform::linux_impl
