#pragma once

#include <QDBusConnection>

#include "platform/ScreenSaver.h"

namespace velmo::platform::linux_impl {

// The screen saver on the session bus: the first of org.freedesktop.ScreenSaver and
// org.gnome.ScreenSaver that has an owner is asked to SetActive(true); its reply is not awaited.
// Main thread only; looking for an owner waits a moment for the bus at most.
class DBusScreenSaver : public ScreenSaver {
public:
    DBusScreenSaver();
    explicit DBusScreenSaver(QDBusConnection sessionBus);

    bool start() override;

private:
    QDBusConnection session_;
};

}  // namespace velmo::platform::linux_impl
