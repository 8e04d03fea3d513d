#pragma once

#include <QDBusConnection>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmo::platform::linux_impl {

class DBusMessageReceiver;

// The desktop's light or dark preference: the portal's Settings "org.freedesktop.appearance"
// "color-scheme" (1 dark, 2 light, 0 none) and its change signal; where the portal is missing or has
// no preference, GTK's: GTK_THEME ending in ":dark", else gtk-application-prefer-dark-theme in the
// user's GTK 4 or 3 settings.ini. The portal is asked without waiting: the GTK answer holds until it
// replies. Main thread only; the handler is not called once the object is gone.
class DesktopColorScheme {
public:
    enum class Scheme { light, dark };
    // Runs a task later (a launch: after its first frame).
    using Later = std::function<void(std::function<void()>)>;

    // With `later`, the change signal is followed from that task on, and the portal asked once more
    // then: Qt waits for the bus while it sets up a signal of a named service, and a launch need not.
    DesktopColorScheme(QDBusConnection sessionBus, std::function<void(Scheme)> onChange, const Later& later = {});
    ~DesktopColorScheme();
    DesktopColorScheme(const DesktopColorScheme&) = delete;
    DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

    Scheme current() const { return current_; }

    // The portal's value as the scheme it asks for; nothing for "no preference" or an unknown value.
    static std::optional<Scheme> fromPortalValue(unsigned value);
    // GTK's preference from the environment variable and the settings folder ($XDG_CONFIG_HOME).
    static Scheme gtkPreference(const std::optional<std::string>& gtkTheme,
                                const std::filesystem::path& configHome);
    static Scheme gtkPreference();

private:
    void followSignal();
    void askPortal();
    void portalSays(const QVariant& value);
    void set(Scheme scheme);

    QDBusConnection session_;
    std::function<void(Scheme)> onChange_;
    Scheme current_ = Scheme::light;
    std::unique_ptr<QObject> context_;  // parent of the call watcher and the signal receiver
    DBusMessageReceiver* receiver_ = nullptr;
};

}  // namespace velmo::platform::linux_impl
