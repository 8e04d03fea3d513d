#pragma once

#include <optional>
#include <string>

#include "testkit/ChildProcess.h"
#include "testkit/PrivateBus.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// A stand-in for a desktop service (desktop_services.py beside this file) on a private bus of its own:
// the portal's Inhibit, PickColor or Settings, screen savers, a file manager or a notification service, on a
// session bus, or logind on a system bus. It writes every call it gets to a record that the test reads.
class FakeDesktopService {
public:
    enum class Kind {
        portal,
        refusingPortal,
        holdingPortal,  // Inhibit replies only at org.velmo.Test's AnswerInhibitions() on /org/velmo/Test
        logind,
        logindOutsideSession,   // the caller is in no session; the user's display session is "c9"
        screenSavers,           // the freedesktop and the GNOME screen saver
        gnomeScreenSaver,       // the GNOME screen saver alone
        colorPortal,            // PickColor answers pure orange
        cancellingColorPortal,  // PickColor answers that the user cancelled
        fileManager,            // org.freedesktop.FileManager1: records ShowItems
        notifications,          // org.freedesktop.Notifications: records Notify
        markupNotifications,    // the same, reading markup in bodies
        darkSettingsPortal,     // the portal's Settings: color-scheme 1 (dark) until org.velmo.Test's
                                // SetColorScheme(u) on /org/velmo/Test changes it, with SettingChanged
        // Debian's real portal frontend (/usr/libexec/xdg-desktop-portal) in front of a desktop that
        // serves GlobalShortcuts, Screenshot and Access (desktop_services.py impl): it binds shortcuts
        // at CreateSession, or only at BindShortcuts; or a desktop without GlobalShortcuts; or one that
        // also serves Inhibit and answers that it cannot inhibit suspend, as GTK's desktop does.
        shortcutsPortal,
        bindingShortcutsPortal,
        portalWithoutShortcuts,
        inhibitUnsupportedPortal,
    };

    explicit FakeDesktopService(Kind kind);
    // The same on a session bus that is already there (a service that takes over from another).
    FakeDesktopService(Kind kind, const PrivateBus& sessionBus);
    FakeDesktopService(const FakeDesktopService&) = delete;
    FakeDesktopService& operator=(const FakeDesktopService&) = delete;

    // Empty when the bus and the service run, else why they do not.
    const std::string& problem() const { return problem_; }
    const std::string& busAddress() const { return busAddress_; }
    // The calls so far, one line each.
    std::string record() const;
    // Where the desktop writes its screenshots.
    std::filesystem::path screenshotFolder() const { return dir_ / "shots"; }
    // The desktop's bus name, which also serves the test interface org.velmo.Test.
    static constexpr const char* kDesktopName = "org.freedesktop.impl.portal.desktop.velmotest";

private:
    void start(Kind kind);
    void startFrontend(Kind kind);

    TempDir dir_;
    std::optional<PrivateBus> ownBus_;
    std::string busAddress_;
    std::optional<ChildProcess> service_;   // after the bus: it ends first
    std::optional<ChildProcess> frontend_;  // the portal frontend, ended before the desktop behind it
    std::string problem_;
};

}  // namespace velmo::testkit
