#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>

#include "platform/SystemEvents.h"

namespace velmo::platform::linux_impl {

class DBusMessageReceiver;

// Sleep and wake from logind's PrepareForSleep, lock and unlock from the LockedHint of the program's
// own session (or, outside one, the session named by $XDG_SESSION_ID, else the user's display session),
// all on the system bus. Without logind (or without any such session, for lock and unlock) nothing is
// reported. Build on the main thread; observers run there.
class LogindSystemEvents : public SystemEvents {
public:
    LogindSystemEvents();
    explicit LogindSystemEvents(QDBusConnection systemBus);
    ~LogindSystemEvents() override;
    LogindSystemEvents(const LogindSystemEvents&) = delete;
    LogindSystemEvents& operator=(const LogindSystemEvents&) = delete;

    ObserverToken addObserver(SystemEvent event, Handler handler) override;
    void removeObserver(ObserverToken token) override;

    // The session whose lock is followed; empty when there is none.
    const QString& sessionPath() const { return sessionPath_; }

private:
    void sleepSignal(bool start);
    void sessionPropertiesChanged(const class QDBusMessage& message);
    bool readLockedHint() const;
    void deliver(SystemEvent event);

    QDBusConnection bus_;
    QString sessionPath_;
    bool locked_ = false;
    std::unique_ptr<DBusMessageReceiver> sleepReceiver_;
    std::unique_ptr<DBusMessageReceiver> sessionReceiver_;
    ObserverList<Handler> observers_;
};

}  // namespace velmo::platform::linux_impl
