#pragma once

#include <QDBusMessage>
#include <QObject>
#include <functional>

namespace velmo::platform::linux_impl {

// Receives D-Bus signals on the thread that made it (the main thread) and hands each message to a
// function. Qt connects bus signals only to slots; this is the one slot.
class DBusMessageReceiver : public QObject {
    Q_OBJECT
public:
    explicit DBusMessageReceiver(std::function<void(const QDBusMessage&)> onSignal)
        : onSignal_(std::move(onSignal)) {}

    // No message is handed on afterwards, also none that was queued already.
    void mute() { onSignal_ = nullptr; }

public Q_SLOTS:
    void receive(const QDBusMessage& message) {
        // A copy: the function may mute this receiver while it runs.
        if (auto onSignal = onSignal_) onSignal(message);
    }

private:
    std::function<void(const QDBusMessage&)> onSignal_;
};

}  // namespace velmo::platform::linux_impl
