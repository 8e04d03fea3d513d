/*
 * Starts the screen saver by trying known services in order and sending the activation to the
 * first whose name has an owner.
 */
#include "platform/linux/DBusScreenSaver.h"

#include <QDBusMessage>

#include "platform/linux/DBusNameOwner.h"

namespace velmo::platform::linux_impl {

namespace {

// The limit for one question; with two candidates start can block for up to 4000 ms.
constexpr int kTimeoutMs = 2000;

struct Candidate {
    const char* name;
    const char* path;
};
// The freedesktop name first: KDE, Xfce and others; GNOME keeps its own.
constexpr Candidate kCandidates[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

}  // namespace

DBusScreenSaver::DBusScreenSaver() : DBusScreenSaver(QDBusConnection::sessionBus()) {}

DBusScreenSaver::DBusScreenSaver(QDBusConnection sessionBus) : session_(std::move(sessionBus)) {}

bool DBusScreenSaver::start() {
    if (!session_.isConnected()) return false;
    for (const auto& candidate : kCandidates) {
        const QString name = QString::fromLatin1(candidate.name);
        // No answer counts as no owner, so the next candidate gets its turn.
        if (!busNameHasOwner(session_, name, kTimeoutMs).value_or(false)) continue;
        QDBusMessage activate = QDBusMessage::createMethodCall(name, QString::fromLatin1(candidate.path),
                                                               name, QStringLiteral("SetActive"));
        activate << true;
        // True means the message was queued for sending, not that the screen saver came on.
        return session_.send(activate);
    }
    return false;
}

}  // namespace velmo::platform::linux_impl
