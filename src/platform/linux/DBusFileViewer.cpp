/*
 * Turns paths into file URIs and sends them all in one ShowItems call, over the session bus or the
 * bus at a given address; no result is reported to the caller.
 */
#include "platform/linux/DBusFileViewer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

#include "support/Url.h"

namespace velmo::platform::linux_impl {

DBusFileViewer::DBusFileViewer(std::optional<std::string> busAddress) : busAddress_(std::move(busAddress)) {}

void DBusFileViewer::revealAndSelect(const std::vector<std::filesystem::path>& items) {
    // Returns before a bus connection is opened.
    if (items.empty()) return;
    QStringList uris;
    for (const auto& item : items) {
        // With the error code a path that cannot be examined counts as no directory instead of
        // throwing, and its URI is still sent.
        std::error_code error;
        uris << QString::fromStdString(
            support::fileUrlString(item, std::filesystem::is_directory(item, error)));
    }
    auto message =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    message << uris << QString();
    // A named connection is kept for the process; named after its bus, so that another address
    // gets a connection of its own.
    const auto connection = busAddress_ ? QDBusConnection::connectToBus(
                                              QString::fromStdString(*busAddress_),
                                              QString::fromStdString("velmo-file-viewer " + *busAddress_))
                                        : QDBusConnection::sessionBus();
    if (connection.isConnected()) connection.send(message);
}

}  // namespace velmo::platform::linux_impl
