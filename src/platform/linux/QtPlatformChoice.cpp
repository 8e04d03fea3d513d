/*
 * Picks the Qt platform name for this process from three facts: the session's environment, a short
 * probe of the Wayland compositor, and a look on disk for Qt's Wayland plugin. chooseQtPlatform
 * gathers them, and qtPlatformFor decides from its arguments alone. QtPlatformArguments then
 * places the chosen name in a new list of argument pointers.
 */
#include "platform/linux/QtPlatformChoice.h"

#include <wayland-client.h>

#include <QLibraryInfo>
#include <cstdlib>
#include <filesystem>

namespace velmo::platform::linux_impl {

namespace {

// The data control the clipboard of a native start reads (WaylandDataControlPasteboard).
constexpr const char* kDataControl = "zwlr_data_control_manager_v1";

void addGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    static_cast<std::set<std::string>*>(data)->insert(interface);
}
void removeGlobal(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {addGlobal, removeGlobal};

bool waylandPluginInstalled() {
    const auto folder =
        std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms";
    // With an error code, a failed lookup returns false instead of throwing, so it counts as no
    // plugin.
    std::error_code error;
    return std::filesystem::exists(folder / "libqwayland-generic.so", error);
}

}  // namespace

std::optional<std::string> qtPlatformFor(const SessionEnvironment& session,
                                         const std::optional<std::string>& requested,
                                         const WaylandCompositorOffer& compositor, bool pluginInstalled) {
    if (requested && !requested->empty()) return std::nullopt;
    if (!isWaylandSession(session)) return std::nullopt;
    const bool xwayland = session.display && !session.display->empty();
    const bool nativePossible = compositor.reachable && pluginInstalled;
    // With the plugin there and the compositor answering but lacking data control, DISPLAY ":0"
    // leads to "xcb" and an unset DISPLAY to "wayland".
    if (nativePossible && (compositor.dataControl || !xwayland)) return "wayland";
    if (xwayland) return "xcb";
    return std::nullopt;
}

WaylandGlobals waylandGlobals(const std::optional<std::string>& displayName) {
    WaylandGlobals globals;
    wl_display* display = wl_display_connect(displayName ? displayName->c_str() : nullptr);
    if (!display) return globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals.interfaces);
    // The globals arrive during this round trip, which fills the set through addGlobal; a negative
    // result means the connection failed.
    globals.reachable = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return globals;
}

std::optional<std::string> chooseQtPlatform() {
    const SessionEnvironment session = SessionEnvironment::current();
    const char* requestedValue = std::getenv("QT_QPA_PLATFORM");
    const std::optional<std::string> requested =
        requestedValue ? std::optional<std::string>(requestedValue) : std::nullopt;
    // Settled cases leave here, before a connection is opened.
    if ((requested && !requested->empty()) || !isWaylandSession(session)) return std::nullopt;
    const WaylandGlobals globals = waylandGlobals(session.waylandDisplay);
    const WaylandCompositorOffer offer{globals.reachable, globals.interfaces.count(kDataControl) != 0};
    return qtPlatformFor(session, requested, offer, waylandPluginInstalled());
}

QtPlatformArguments::QtPlatformArguments(int argc, char** argv, const std::optional<std::string>& platform)
    : platform_(platform.value_or(std::string())) {
    for (int i = 0; i < argc; ++i) {
        pointers_.push_back(argv[i]);
        if (i == 0 && platform) {
            // These pointers lead into the object's own strings, hence no copying. {"app", "-x"}
            // with "xcb" becomes {"app", "-platform", "xcb", "-x"}, count 4.
            pointers_.push_back(option_.data());
            pointers_.push_back(platform_.data());
        }
    }
    argc_ = static_cast<int>(pointers_.size());
    pointers_.push_back(nullptr);
}

}  // namespace velmo::platform::linux_impl
