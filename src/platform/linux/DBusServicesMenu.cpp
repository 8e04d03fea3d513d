#include "platform/linux/DBusServicesMenu.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <algorithm>

#include "platform/linux/ServicesInterface.h"

namespace velmo::platform::linux_impl {

// The object on the bus. It answers the methods of its interface and leaves everything else (the
// standard interfaces among them) to Qt, which asks this object for the interface's declaration.
class DBusServicesMenu::Object : public QDBusVirtualObject {
public:
    std::vector<std::string> entries;
    Handler handler;

    QString introspect(const QString&) const override {
        // The interface element of the declaration; Qt adds the standard interfaces around it.
        const QString document = QString::fromUtf8(kServicesInterfaceDocument);
        const auto begin = document.indexOf(QLatin1String("<interface"));
        const auto end = document.lastIndexOf(QLatin1String("</interface>"));
        if (begin < 0 || end < begin) return {};
        return document.mid(begin, end + qsizetype(sizeof("</interface>") - 1) - begin) + QLatin1Char('\n');
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        if (message.interface() != QLatin1String(interfaceName) && !message.interface().isEmpty())
            return false;
        const std::string member = message.member().toStdString();
        if (std::find(entries.begin(), entries.end(), member) == entries.end()) return false;
        if (message.signature() != QLatin1String("ass")) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                         QStringLiteral("Expected the items (as) and the user data (s).")));
            return true;
        }
        std::vector<std::string> items;
        for (const auto& item : message.arguments().at(0).toStringList()) items.push_back(item.toStdString());
        const std::string userData = message.arguments().at(1).toString().toStdString();
        // A copy: the entry may install other entries while it runs.
        const auto run = handler;
        const auto failure = run ? run(member, items, userData) : std::nullopt;
        if (failure)
            connection.send(
                message.createErrorReply(QLatin1String(failedErrorName), QString::fromStdString(*failure)));
        else
            connection.send(message.createReply());
        return true;
    }
};

DBusServicesMenu::DBusServicesMenu() : object_(std::make_unique<Object>()) {}

DBusServicesMenu::~DBusServicesMenu() { uninstall(); }

bool DBusServicesMenu::install(std::vector<std::string> entries, Handler handler) {
    object_->entries = std::move(entries);
    object_->handler = std::move(handler);
    if (registered_) return true;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    if (!bus.registerVirtualObject(QLatin1String(objectPath), object_.get())) return false;
    // Only one program answers under the name; a second copy of Velmo does not take it over.
    if (!bus.registerService(QLatin1String(serviceName))) {
        bus.unregisterObject(QLatin1String(objectPath));
        return false;
    }
    registered_ = true;
    return true;
}

void DBusServicesMenu::uninstall() {
    object_->entries.clear();
    object_->handler = nullptr;
    if (!registered_) return;
    registered_ = false;
    auto bus = QDBusConnection::sessionBus();
    bus.unregisterService(QLatin1String(serviceName));
    bus.unregisterObject(QLatin1String(objectPath));
}

}  // namespace velmo::platform::linux_impl
