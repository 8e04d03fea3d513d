/*
 * Presents the session bus's status items through the accessibility element interface. owners()
 * asks the watcher for its list and groups the entries by process; extrasMenuBar() wraps one group
 * in elements that share ownership of the extras object and call back into readProperties() and
 * press(). What readProperties() learns is kept in known_ under the item's identifier, and press()
 * and icon() look there, so both depend on an earlier read. Bus calls block the calling thread up
 * to a time-out; the object's own mutex_ guards known_ and is not held while waiting on the bus.
 */
#include "platform/linux/StatusNotifierExtras.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

#include "platform/linux/X11Session.h"

// Last: Xlib's macros must not meet Qt's headers.
#include <X11/Xlib.h>

namespace velmo::platform::linux_impl {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Zero or negative seconds take the default: 0.35 s becomes 350. The floor of 1 keeps a tiny
// positive time-out from rounding down to nothing, as 0.0001 s would.
int milliseconds(double seconds) {
    return std::max(1, static_cast<int>(std::lround(
                           (seconds > 0 ? seconds : StatusNotifierExtras::kDefaultTimeoutSeconds) * 1000)));
}

// Success says only that the reply is not an error; whether it carries the expected values is left
// to the caller.
AccessibilityError errorOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage) return AccessibilityError::success;
    // Matched by its text because QDBusError has no type for this name; the switch below would
    // turn it into a plain failure.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return AccessibilityError::invalidUIElement;
    switch (QDBusError(reply).type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::InvalidService:
        case QDBusError::InvalidObjectPath:
            return AccessibilityError::invalidUIElement;
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return AccessibilityError::cannotComplete;
        // press() relies on this being kept apart from the other errors: it is the one answer
        // after which it tries the item's other method.
        case QDBusError::UnknownMethod:
            return AccessibilityError::actionUnsupported;
        case QDBusError::Disconnected:
        case QDBusError::NoServer:
            return AccessibilityError::apiDisabled;
        default:
            return AccessibilityError::failure;
    }
}

// Another program's item answers with whatever types it likes: a value is read only when its D-Bus
// type is the one its property has, else it counts as absent. Reading a value of another type aborts
// inside libdbus.
std::optional<QString> textOf(const QVariant& value) {
    if (value.userType() != qMetaTypeId<QString>()) return std::nullopt;
    return value.toString();
}

std::optional<std::string> nonEmptyText(const QVariant& value) {
    const auto text = textOf(value);
    if (!text) return std::nullopt;
    return text->toStdString();
}

// The structure or array of the property, when it has exactly this signature.
std::optional<QDBusArgument> argumentOf(const QVariant& value, const char* signature) {
    // Qt hands over a structure or array inside a variant as a QDBusArgument still to be read,
    // while simple types arrive already converted.
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
    auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String(signature)) return std::nullopt;
    return argument;
}

// Each picture is a width, a height and its bytes, in the order largestPixmap() reads them.
const char* const kPixmapsSignature = "a(iiay)";
// Icon name, pictures, title and description, in the order toolTipTitle() reads them.
const char* const kToolTipSignature = "(sa(iiay)ss)";

// The largest picture of an a(iiay) list, its signature checked by the caller.
std::optional<MenuExtraIcon> largestPixmap(const QDBusArgument& argument) {
    std::optional<MenuExtraIcon> best;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        // A picture counts only when it has 4 bytes for every pixel. Dividing avoids the overflow
        // that multiplying two large sizes could cause. A 22 by 22 picture needs 1936 bytes: 1936
        // / 4 / 22 is 22 and passes, while 1935 bytes give 21 and the picture is passed over.
        if (width <= 0 || height <= 0 || bytes.size() / 4 / width < height) continue;
        // Areas are compared in 64 bits, and of two equally large pictures the earlier one stays.
        if (best && qint64(best->width) * best->height >= qint64(width) * height) continue;
        // Bytes beyond the last pixel are cut off. The theme name stays empty here;
        // readProperties() adds it when the item gives one.
        best = MenuExtraIcon{
            std::nullopt, width, height,
            std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + qsizetype(width) * height * 4)};
    }
    // Leaves the argument just behind the list, where toolTipTitle() goes on reading.
    argument.endArray();
    return best;
}

// The title of a (sa(iiay)ss) tooltip, its signature checked by the caller.
std::optional<std::string> toolTipTitle(const QDBusArgument& argument) {
    QString iconName;
    QString title;
    QString description;
    argument.beginStructure();
    argument >> iconName;
    // Called only to move the argument past the pictures; without it the title would be read from
    // the wrong place.
    largestPixmap(argument);
    argument >> title >> description;
    argument.endStructure();
    return title.toStdString();
}

// The X server's pointer, in an X11 session only: under Wayland the X server is XWayland, whose pointer
// is where it last saw one of its own windows (or the output's centre), not where the user points.
std::optional<std::pair<int, int>> sessionPointerLocation() {
    if (isWaylandSession(SessionEnvironment::current())) return std::nullopt;
    // Each question opens and closes a connection of its own, so threads pressing items at the
    // same time share no Xlib connection.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    Window root = DefaultRootWindow(display);
    Window rootReturn = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    const bool known = XQueryPointer(display, root, &rootReturn, &child, &x, &y, &windowX, &windowY, &mask);
    XCloseDisplay(display);
    // The query fails when the pointer is on another screen than this root window's; press() then
    // sends 0, 0.
    if (!known) return std::nullopt;
    return std::pair(x, y);
}

// One status item as an element. Role, subrole and identifier are answered from memory. Title and
// description come from a single read of the item's properties, made at the first question for
// either and kept, with its error if it failed, as long as the element lives; newer values need a
// new element from extrasMenuBar().
class ItemElement : public AccessibilityElement {
public:
    ItemElement(std::shared_ptr<const StatusNotifierExtras> extras, StatusNotifierExtras::Address address,
                double timeout)
        : extras_(std::move(extras)), address_(std::move(address)), timeout_(timeout) {}

    AccessibilityResult copyAttributeValue(std::string_view attribute) const override {
        if (attribute == "AXRole") return AccessibilityResult::of(std::string("AXMenuBarItem"));
        if (attribute == "AXSubrole") return AccessibilityResult::of(std::string("AXMenuExtra"));
        if (attribute == "AXIdentifier") return AccessibilityResult::of(address_.identifier());
        if (attribute != "AXTitle" && attribute != "AXDescription")
            return AccessibilityResult::failed(AccessibilityError::noValue);
        // Held through the bus call, so that threads asking at the same time cause one read and
        // the later ones wait for its result.
        std::lock_guard lock(mutex_);
        if (!loaded_) {
            loadError_ = extras_->readProperties(address_, timeout_, properties_);
            loaded_ = true;
        }
        if (loadError_ != AccessibilityError::success) return AccessibilityResult::failed(loadError_);
        const auto& value = attribute == "AXTitle" ? properties_.toolTipTitle : properties_.title;
        // The read succeeded, but the item has no such property or gave it another type than text.
        if (!value) return AccessibilityResult::failed(AccessibilityError::noValue);
        return AccessibilityResult::of(*value);
    }
    AccessibilityError setAttributeValue(std::string_view, const AccessibilityValue&) const override {
        return AccessibilityError::attributeUnsupported;
    }
    AccessibilityActionNames actionNames() const override {
        return {AccessibilityError::success, {"AXPress"}};
    }
    AccessibilityError performAction(std::string_view action) const override {
        if (action != "AXPress") return AccessibilityError::actionUnsupported;
        // timeout() copies the value and releases the lock, so the element's mutex is free while
        // the item is being pressed.
        return extras_->press(address_, timeout());
    }
    // Takes effect for later presses and for the property read if that is still to come; a read
    // already made is not repeated.
    AccessibilityError setMessagingTimeout(double seconds) const override {
        std::lock_guard lock(mutex_);
        timeout_ = seconds;
        return AccessibilityError::success;
    }

private:
    double timeout() const {
        std::lock_guard lock(mutex_);
        return timeout_;
    }

    // Shared ownership keeps the bus connection and the remembered properties alive for as long as
    // a caller holds an element.
    std::shared_ptr<const StatusNotifierExtras> extras_;
    StatusNotifierExtras::Address address_;
    // Guards the mutable fields below, which change inside const methods because the element
    // interface is const throughout.
    mutable std::mutex mutex_;
    mutable double timeout_;
    mutable bool loaded_ = false;
    mutable AccessibilityError loadError_ = AccessibilityError::success;
    mutable StatusNotifierExtras::Properties properties_;
};

// The items one process had when extrasMenuBar() ran. The list is fixed; an item registered
// afterwards appears only in a newly made menu bar.
class ExtrasMenuBarElement : public AccessibilityElement {
public:
    explicit ExtrasMenuBarElement(AccessibilityElementList children) : children_(std::move(children)) {}

    AccessibilityResult copyAttributeValue(std::string_view attribute) const override {
        if (attribute == "AXRole") return AccessibilityResult::of(std::string("AXMenuBar"));
        if (attribute == "AXChildren") return AccessibilityResult::of(children_);
        return AccessibilityResult::failed(AccessibilityError::noValue);
    }
    AccessibilityError setAttributeValue(std::string_view, const AccessibilityValue&) const override {
        return AccessibilityError::attributeUnsupported;
    }
    AccessibilityActionNames actionNames() const override { return {}; }
    AccessibilityError performAction(std::string_view) const override {
        return AccessibilityError::actionUnsupported;
    }
    // The menu bar itself asks nothing of the bus, so the time-out matters only to its items and
    // is passed on to them.
    AccessibilityError setMessagingTimeout(double seconds) const override {
        for (const auto& child : children_) child->setMessagingTimeout(seconds);
        return AccessibilityError::success;
    }

private:
    AccessibilityElementList children_;
};

}  // namespace

// The constructor is private, which rules out std::make_shared. The object has to be owned by a
// shared_ptr from the start, since extrasMenuBar() hands out shared_from_this().
std::shared_ptr<StatusNotifierExtras> StatusNotifierExtras::make(QDBusConnection bus,
                                                                 PointerLocation pointer) {
    return std::shared_ptr<StatusNotifierExtras>(
        new StatusNotifierExtras(std::move(bus), std::move(pointer)));
}

// An empty pointer source is replaced here, so press() can call pointer_ without checking it.
StatusNotifierExtras::StatusNotifierExtras(QDBusConnection bus, PointerLocation pointer)
    : bus_(std::move(bus)),
      pointer_(pointer ? std::move(pointer) : PointerLocation(sessionPointerLocation)) {}

// The time-out holds for each question, not for the whole call: one for the list and one for each
// distinct bus name. With three names and 0.35 s that is at most 4 times 0.35, or 1.4 s. A missing
// bus or an unanswered list gives an empty result, the same as a session without items.
std::vector<StatusNotifierExtras::Owner> StatusNotifierExtras::owners(double timeoutSeconds) const {
    std::vector<Owner> result;
    if (!bus_.isConnected()) return result;
    auto ask =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kProperties, QStringLiteral("Get"));
    // Get takes an interface name and then a property name; the watcher's interface is called the
    // same as its bus name.
    ask << kWatcherService << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = bus_.call(ask, QDBus::Block, milliseconds(timeoutSeconds));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return result;
    // Get returns the property wrapped in a variant, which has to be opened before the list can be
    // read.
    const QStringList entries = reply.arguments().first().value<QDBusVariant>().variant().toStringList();
    std::map<QString, std::optional<int>> processes;  // one question per bus name
    for (const QString& entry : entries) {
        const auto slash = entry.indexOf(QLatin1Char('/'));
        // An entry is a bus name with or without an object path. ":1.52/Menu/Item" splits at the
        // first slash into ":1.52" and "/Menu/Item", the slash staying with the path; ":1.52"
        // alone gets the usual path.
        Address address{slash < 0 ? entry : entry.left(slash),
                        slash < 0 ? QStringLiteral("/StatusNotifierItem") : entry.mid(slash)};
        // An entry that begins with a slash names no one to ask.
        if (address.service.isEmpty()) continue;
        auto known = processes.find(address.service);
        if (known == processes.end()) {
            auto question = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
            question << address.service;
            const QDBusMessage answer = bus_.call(question, QDBus::Block, milliseconds(timeoutSeconds));
            std::optional<int> pid;
            if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
                pid = static_cast<int>(answer.arguments().first().toUInt());
            // A failed answer is stored as well, as an empty value, so a name without an owner
            // costs one question however many entries it has.
            known = processes.emplace(address.service, pid).first;
        }
        if (!known->second) continue;
        // A process can hold several bus names, so items are joined by process number rather than
        // by name. Entries of processes 10, 20, 10 give two owners: 10 with two items, then 20
        // with one.
        auto owner = std::find_if(result.begin(), result.end(),
                                  [&](const Owner& o) { return o.processIdentifier == *known->second; });
        if (owner == result.end()) owner = result.insert(result.end(), Owner{*known->second, {}});
        owner->items.push_back(std::move(address));
    }
    return result;
}

std::shared_ptr<const AccessibilityElement> StatusNotifierExtras::extrasMenuBar(int processIdentifier,
                                                                                double timeoutSeconds) const {
    // The list is asked for afresh at each call. Null therefore means that the process owns no
    // item or that the watcher did not answer.
    for (const auto& owner : owners(timeoutSeconds)) {
        if (owner.processIdentifier != processIdentifier) continue;
        AccessibilityElementList children;
        for (const auto& item : owner.items)
            children.push_back(std::make_shared<ItemElement>(shared_from_this(), item, timeoutSeconds));
        return std::make_shared<ExtrasMenuBarElement>(std::move(children));
    }
    return nullptr;
}

// Until the reply has passed its checks nothing is changed: on an error the caller's properties
// and the remembered ones stay as they were.
AccessibilityError StatusNotifierExtras::readProperties(const Address& item, double timeoutSeconds,
                                                        Properties& properties) const {
    if (!bus_.isConnected()) return AccessibilityError::apiDisabled;
    auto ask = QDBusMessage::createMethodCall(item.service, item.path, kProperties, QStringLiteral("GetAll"));
    ask << kItemInterface;
    const QDBusMessage reply = bus_.call(ask, QDBus::Block, milliseconds(timeoutSeconds));
    if (const auto error = errorOf(reply); error != AccessibilityError::success) return error;
    // The signature is checked before reading, since taking a map out of a reply of another type
    // is not allowed.
    if (reply.signature() != QLatin1String("a{sv}") || reply.arguments().isEmpty())
        return AccessibilityError::failure;
    QVariantMap values;
    reply.arguments().first().value<QDBusArgument>() >> values;
    // Clears what a reused structure held, so that a property the item no longer gives does not
    // linger.
    properties = {};
    properties.id = nonEmptyText(values.value(QStringLiteral("Id")));
    properties.title = nonEmptyText(values.value(QStringLiteral("Title")));
    const QVariant itemIsMenu = values.value(QStringLiteral("ItemIsMenu"));
    // A value that is not a boolean counts as false, as a missing one does.
    properties.itemIsMenu = itemIsMenu.userType() == qMetaTypeId<bool>() && itemIsMenu.toBool();
    if (const auto toolTip = argumentOf(values.value(QStringLiteral("ToolTip")), kToolTipSignature))
        properties.toolTipTitle = toolTipTitle(*toolTip);
    const QString iconName = textOf(values.value(QStringLiteral("IconName"))).value_or(QString());
    if (!iconName.isEmpty()) {
        // A name alone has no pixels, hence the size of 0 by 0.
        properties.icon = MenuExtraIcon{iconName.toStdString(), 0, 0, {}};
    }
    if (const auto pixmaps = argumentOf(values.value(QStringLiteral("IconPixmap")), kPixmapsSignature)) {
        if (auto pixels = largestPixmap(*pixmaps)) {
            // When the item gives both, the pixels carry the theme name along, so whoever draws
            // the icon can use either.
            if (properties.icon) pixels->themeName = properties.icon->themeName;
            properties.icon = std::move(pixels);
        }
    }
    // Locked only now that the bus has answered, so a slow item does not hold up icon() or press()
    // for others.
    std::lock_guard lock(mutex_);
    known_[item.identifier()] = properties;
    return AccessibilityError::success;
}

// Calls the item's preferred method and turns to the other only when the first is unknown to it.
// Any other error ends the press: after a time-out, for instance, the item may still have acted,
// and a second call could act twice. With both calls the wait can reach twice the time-out.
AccessibilityError StatusNotifierExtras::press(const Address& item, double timeoutSeconds) const {
    if (!bus_.isConnected()) return AccessibilityError::apiDisabled;
    // Stays false for an item whose properties were never read, which is then tried with Activate
    // first.
    bool onlyMenu = false;
    {
        std::lock_guard lock(mutex_);
        if (auto it = known_.find(item.identifier()); it != known_.end()) onlyMenu = it->second.itemIsMenu;
    }
    // Where the pointer already is: pressing never moves it. Where the session does not tell, the item
    // hears no place (0, 0), and its desktop puts the menu where it knows the item to be.
    const auto [x, y] = pointer_().value_or(std::pair(0, 0));
    const auto call = [&](const QString& method) {
        auto message = QDBusMessage::createMethodCall(item.service, item.path, kItemInterface, method);
        message << x << y;
        return errorOf(bus_.call(message, QDBus::Block, milliseconds(timeoutSeconds)));
    };
    const QString first = onlyMenu ? QStringLiteral("ContextMenu") : QStringLiteral("Activate");
    const QString second = onlyMenu ? QStringLiteral("Activate") : QStringLiteral("ContextMenu");
    const auto result = call(first);
    if (result != AccessibilityError::actionUnsupported) return result;
    return call(second);
}

// Answers from memory without asking the bus. Nothing comes back both before the first successful
// read and for an item that gave no picture.
std::optional<MenuExtraIcon> StatusNotifierExtras::icon(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    auto it = known_.find(identifier);
    if (it == known_.end()) return std::nullopt;
    return it->second.icon;
}

}  // namespace velmo::platform::linux_impl
