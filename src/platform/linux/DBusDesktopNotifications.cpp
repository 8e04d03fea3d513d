/*
 * Shows desktop notices over D-Bus in two asynchronous steps: a notice first waits in a queue
 * until the service has said whether it reads markup, then goes out as a Notify call to the
 * process that answered. That answer, its sender and the last notice id form one state that holds
 * for one service process. It is dropped as a whole when the owner changes or a Notify call fails,
 * and the next notice then starts with the question again. Answers arrive through a context
 * object, so none is delivered once that is destroyed.
 */
#include "platform/linux/DBusDesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace velmo::platform::linux_impl {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kTimeoutMs = 5000;
// Normal: a failure says so in its title; critical would keep it on screen until dismissed.
constexpr unsigned char kUrgencyNormal = 1;

// Looks at each input character once, so the ampersand of an escape just written is not escaped
// again: "a<b" becomes "a&lt;b".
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

void DBusDesktopNotifications::watchService() {
    // forgetService leaves this flag set, so one watcher serves for the life of the object,
    // whichever process owns the name.
    if (watching_) return;
    watching_ = true;
    // Another notification service may take the name over (one desktop's replaced by another's). Set
    // up with the first notice, before anything of the service is known: Qt waits for the bus here.
    auto* watcher =
        new QDBusServiceWatcher(kService, session_, QDBusServiceWatcher::WatchForOwnerChange, context_.get());
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, context_.get(),
                     [this](const QString&, const QString&, const QString& newOwner) {
                         // The start of a service may be reported after its own answer was read;
                         // the names are then equal and the state stays. An empty new owner, when
                         // the service leaves, differs from a known one and clears it.
                         if (newOwner != owner_) forgetService();
                     });
}

DBusDesktopNotifications::~DBusDesktopNotifications() = default;

std::string DBusDesktopNotifications::iconFor(const std::optional<std::filesystem::path>& program) {
    if (program) {
        // For "/opt/velmo/bin/velmo" the two parent steps give "/opt/velmo", and the icon is
        // looked for in the share directory below it.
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
        // Queued, so that the completion does not run inside the caller's own call to notify.
        QMetaObject::invokeMethod(
            context_.get(),
            [completion = std::move(pending.completion)] {
                if (completion) completion(false);
            },
            Qt::QueuedConnection);
        return;
    }
    watchService();
    // Tests whether the answer is known, not what it says: a stored false also sends at once.
    if (bodyMarkup_) {
        send(std::move(pending));
        return;
    }
    // Queued before asking; while a question is already under way askCapabilities returns at once,
    // and its answer serves this notice too.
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
        // Emptied before any completion runs: a completion may call notify, which adds to waiting_
        // and, with asking_ already false, starts a new question.
        waiting.swap(waiting_);
        if (reply.isError()) {
            // No service: nothing is shown, and the next notice asks again.
            for (auto& pending : waiting)
                if (pending.completion) pending.completion(false);
            return;
        }
        // The sender of the answer: what it reads holds for it alone.
        owner_ = reply.reply().service();
        bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        for (auto& pending : waiting) send(std::move(pending));
    });
}

void DBusDesktopNotifications::forgetService() {
    owner_.clear();
    bodyMarkup_.reset();
    lastId_ = 0;  // a notice of the earlier service's
}

// Needs bodyMarkup_ to hold a value, since it is read without a check below.
void DBusDesktopNotifications::send(Pending pending) {
    const QString body = QString::fromStdString(pending.notice.body);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.quintel.Velmo"));
    // The unsigned char type is kept in the variant, so the hint travels as a D-Bus byte.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyNormal));
    QDBusMessage call = QDBusMessage::createMethodCall(owner_.isEmpty() ? kService : owner_, kPath, kService,
                                                       QStringLiteral("Notify"));
    // An id of 0 replaces nothing, and -1 leaves the display time to the service.
    call << QString::fromLatin1(kApplicationName) << lastId_ << QString::fromStdString(icon_)
         << QString::fromStdString(pending.notice.title) << (*bodyMarkup_ ? escaped(body) : body)
         << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(call, kTimeoutMs), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                     [this, watcher, pending = std::move(pending)]() mutable {
                         watcher->deleteLater();
                         const QDBusPendingReply<uint> reply = *watcher;
                         if (!reply.isError()) {
                             lastId_ = reply.value();
                             if (pending.completion) pending.completion(true);
                             return;
                         }
                         // A service that went away is asked again: the notice goes to whoever
                         // serves the name now, once it said what it reads.
                         forgetService();
                         // The flag travels with the notice, so a second ServiceUnknown ends in
                         // "not shown" rather than an endless round. Other errors are not retried:
                         // after a timeout the service may have shown the notice already.
                         if (reply.error().type() == QDBusError::ServiceUnknown && !pending.askedAgain) {
                             pending.askedAgain = true;
                             waiting_.push_back(std::move(pending));
                             askCapabilities();
                             return;
                         }
                         if (pending.completion) pending.completion(false);
                     });
}

}  // namespace velmo::platform::linux_impl
