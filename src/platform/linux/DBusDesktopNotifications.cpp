#include "platform/linux/DBusDesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace velmo::platform::linux_impl {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kTimeoutMs = 5000;
// Normal: a failure says so in its title; critical would keep it on screen until dismissed.
constexpr unsigned char kUrgencyNormal = 1;

QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

}  // namespace

DBusDesktopNotifications::DBusDesktopNotifications(std::string icon)
    : DBusDesktopNotifications(QDBusConnection::sessionBus(), std::move(icon)) {}

DBusDesktopNotifications::DBusDesktopNotifications(QDBusConnection sessionBus, std::string icon)
    : session_(std::move(sessionBus)), icon_(std::move(icon)), context_(std::make_unique<QObject>()) {}

DBusDesktopNotifications::~DBusDesktopNotifications() = default;

std::string DBusDesktopNotifications::iconFor(const std::optional<std::filesystem::path>& program) {
    if (program) {
        const auto rendered =
            program->parent_path().parent_path() / "share/icons/hicolor/256x256/apps/com.quintel.Velmo.png";
        std::error_code error;
        if (std::filesystem::is_regular_file(rendered, error)) return rendered.string();
    }
    return "com.quintel.Velmo";
}

void DBusDesktopNotifications::notify(const DesktopNotice& notice, Completion completion) {
    Pending pending{notice, std::move(completion)};
    if (!session_.isConnected()) {
        QMetaObject::invokeMethod(
            context_.get(),
            [completion = std::move(pending.completion)] {
                if (completion) completion(false);
            },
            Qt::QueuedConnection);
        return;
    }
    if (bodyMarkup_) {
        send(std::move(pending));
        return;
    }
    waiting_.push_back(std::move(pending));
    askCapabilities();
}

void DBusDesktopNotifications::askCapabilities() {
    if (asking_) return;
    asking_ = true;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(ask, kTimeoutMs), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(), [this, watcher] {
        watcher->deleteLater();
        asking_ = false;
        const QDBusPendingReply<QStringList> reply = *watcher;
        std::deque<Pending> waiting;
        waiting.swap(waiting_);
        if (reply.isError()) {
            // No service: nothing is shown, and the next notice asks again.
            for (auto& pending : waiting)
                if (pending.completion) pending.completion(false);
            return;
        }
        bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        for (auto& pending : waiting) send(std::move(pending));
    });
}

void DBusDesktopNotifications::send(Pending pending) {
    const QString body = QString::fromStdString(pending.notice.body);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.quintel.Velmo"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyNormal));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << QString::fromLatin1(kApplicationName) << lastId_ << QString::fromStdString(icon_)
         << QString::fromStdString(pending.notice.title) << (*bodyMarkup_ ? escaped(body) : body)
         << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(call, kTimeoutMs), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                     [this, watcher, completion = std::move(pending.completion)] {
                         watcher->deleteLater();
                         const QDBusPendingReply<uint> reply = *watcher;
                         const bool shown = !reply.isError();
                         if (shown) lastId_ = reply.value();
                         // A service that went away is asked again before the next notice.
                         else
                             bodyMarkup_.reset();
                         if (completion) completion(shown);
                     });
}

}  // namespace velmo::platform::linux_impl
