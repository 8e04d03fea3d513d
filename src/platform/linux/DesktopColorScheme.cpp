/*
 * Keeps the current light or dark scheme, taken from the desktop portal and, where that states no
 * preference, from GTK's settings. The constructor begins with GTK's answer, which needs no bus,
 * and then asks the portal without blocking. The portal's reply and its later change signals take
 * the same path: portalSays unwraps the number and set reports it only if the scheme differs.
 */
#include "platform/linux/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <cstdlib>
#include <fstream>

#include "platform/linux/DBusMessageReceiver.h"

namespace velmo::platform::linux_impl {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read wraps the value in one variant more than the signal does; either way the number is inside.
QVariant unwrapped(QVariant value) {
    // The signal's value takes one round and Read's takes two; the bound ends the loop on deeper
    // nesting.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Blanks are dropped before the comparison, so "key = 1" and "key=1" read alike. The key must
// begin the line, and if it occurs more than once the last one counts.
bool settingsPreferDark(const std::filesystem::path& file) {
    std::ifstream in(file);
    bool dark = false;
    for (std::string line; std::getline(in, line);) {
        std::string compact;
        for (char c : line)
            if (c != ' ' && c != '\t' && c != '\r') compact += c;
        const std::string key = "gtk-application-prefer-dark-theme=";
        if (compact.rfind(key, 0) != 0) continue;
        const std::string value = compact.substr(key.size());
        dark = value == "1" || value == "true" || value == "TRUE" || value == "True";
    }
    return dark;
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection sessionBus, std::function<void(Scheme)> onChange,
                                       const Later& later)
    : session_(std::move(sessionBus)),
      onChange_(std::move(onChange)),
      current_(gtkPreference()),
      context_(std::make_unique<QObject>()) {
    if (!session_.isConnected()) return;
    if (!later) {
        // Followed before asking, so that a change made while the question is under way still
        // arrives.
        followSignal();
        askPortal();
        return;
    }
    askPortal();
    // Asked again once the signal is followed: a change in between is not lost.
    later([this, alive = QPointer<QObject>(context_.get())] {
        // The pointer turns null when context_ is destroyed, so a late run does not touch a scheme
        // object that is gone.
        if (!alive) return;
        followSignal();
        askPortal();
    });
}

void DesktopColorScheme::followSignal() {
    receiver_ = new DBusMessageReceiver([this](const QDBusMessage& message) {
        const auto args = message.arguments();
        // The signal reports changes of other settings as well; those are dropped here.
        if (args.size() < 3 || args[0].toString() != kNamespace || args[1].toString() != kKey) return;
        portalSays(args[2]);
    });
    receiver_->setParent(context_.get());
    session_.connect(kPortal, kPath, kSettings, QStringLiteral("SettingChanged"), receiver_,
                     SLOT(receive(QDBusMessage)));
}

void DesktopColorScheme::askPortal() {
    QDBusMessage read = QDBusMessage::createMethodCall(kPortal, kPath, kSettings, QStringLiteral("Read"));
    read << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(read, 2000), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                     [this](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusMessage reply = call->reply();
                         // An error or a timeout changes nothing: the scheme found so far stands.
                         if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                             portalSays(reply.arguments().front());
                     });
}

DesktopColorScheme::~DesktopColorScheme() {
    if (receiver_) {
        // Muted before disconnecting, because a signal already queued could still reach the
        // receiver, which lives until context_ deletes it.
        receiver_->mute();
        session_.disconnect(kPortal, kPath, kSettings, QStringLiteral("SettingChanged"), receiver_,
                            SLOT(receive(QDBusMessage)));
    }
}

// Values other than 1 and 2, 0 among them, state no preference.
std::optional<DesktopColorScheme::Scheme> DesktopColorScheme::fromPortalValue(unsigned value) {
    if (value == 1) return Scheme::dark;
    if (value == 2) return Scheme::light;
    return std::nullopt;
}

DesktopColorScheme::Scheme DesktopColorScheme::gtkPreference(const std::optional<std::string>& gtkTheme,
                                                             const std::filesystem::path& configHome) {
    if (gtkTheme) {
        const std::string suffix = ":dark";
        // "Adwaita:dark" is dark at once, while plain "Adwaita" goes on to the settings files. The
        // size test keeps the subtraction from wrapping on names shorter than the suffix.
        if (gtkTheme->size() >= suffix.size() &&
            gtkTheme->compare(gtkTheme->size() - suffix.size(), suffix.size(), suffix) == 0)
            return Scheme::dark;
    }
    for (const char* version : {"gtk-4.0", "gtk-3.0"}) {
        const auto file = configHome / version / "settings.ini";
        std::error_code error;
        // The first file that exists decides, even without the key: a gtk-4.0 file lacking it
        // means light, and gtk-3.0 is not read.
        if (std::filesystem::is_regular_file(file, error))
            return settingsPreferDark(file) ? Scheme::dark : Scheme::light;
    }
    return Scheme::light;
}

DesktopColorScheme::Scheme DesktopColorScheme::gtkPreference() {
    std::optional<std::string> theme;
    if (const char* value = std::getenv("GTK_THEME"); value && *value) theme = value;
    std::filesystem::path config;
    // A relative path is passed over, and HOME is tried instead.
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && *value == '/')
        config = value;
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
        config = std::filesystem::path(home) / ".config";
    else
        return gtkPreference(theme, {});
    return gtkPreference(theme, config);
}

void DesktopColorScheme::portalSays(const QVariant& value) {
    const QVariant number = unwrapped(value);
    bool ok = false;
    const unsigned raw = number.toUInt(&ok);
    if (!ok) return;
    // No preference from the portal: GTK's stands.
    set(fromPortalValue(raw).value_or(gtkPreference()));
}

void DesktopColorScheme::set(Scheme scheme) {
    // Asking the portal twice, or a repeated signal, therefore calls onChange_ no second time for
    // the same scheme.
    if (scheme == current_) return;
    // Stored before the call, so that code run by onChange_ already finds the new scheme.
    current_ = scheme;
    if (onChange_) onChange_(scheme);
}

}  // namespace velmo::platform::linux_impl
