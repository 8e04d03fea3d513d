#!/usr/bin/env python3
"""Stand-ins for desktop services (the portal, logind, screen savers, a file manager), on the buses named
by the environment.

  desktop_services.py portal RECORD [refuse|hold]
                                               the portal on the session bus; "hold": Inhibit replies
                                               only at org.velmo.Test's AnswerInhibitions()
  desktop_services.py logind RECORD [outside]  logind on the system bus; "outside": the caller is in
                                               no session (GetSessionByPID and GetSession("auto") fail
                                               with NoSessionForPID), session "c7" exists, and the
                                               user's display session is "c9"
  desktop_services.py screensaver RECORD both|gnome
                                               screen savers on the session bus: the freedesktop and
                                               the GNOME one, or the GNOME one alone
  desktop_services.py screenshot RECORD pick|cancel
                                               the portal's PickColor: answers pure orange, or cancels
  desktop_services.py filemanager RECORD       a file manager's org.freedesktop.FileManager1
  desktop_services.py notifications RECORD [markup]
                                               a notification service (org.freedesktop.Notifications);
                                               "markup": it reads markup in bodies (body-markup)
  desktop_services.py settings RECORD SCHEME   the portal's Settings: org.freedesktop.appearance
                                               color-scheme is SCHEME (0, 1 dark, 2 light) until the
                                               test interface's SetColorScheme(u) changes it and
                                               emits SettingChanged
  desktop_services.py impl RECORD FOLDER [bind]
                                               the desktop's side of the portal (its impl interfaces
                                               GlobalShortcuts, Screenshot, Access and Inhibit, which
                                               fails with NotSupported) under the name
                                               org.freedesktop.impl.portal.desktop.velmotest, for the
                                               real portal frontend to call. Shortcuts are bound at
                                               CreateSession and listed in its answer, except those
                                               whose trigger ends in "+F12" (the desktop holds them);
                                               "bind": CreateSession lists nothing and BindShortcuts
                                               binds. Screenshots are written into FOLDER. Prints
                                               "ready" once the frontend owns the portal's name.

Every call is appended to RECORD as one line. Prints "ready" once its name is owned. logind is driven
through the test interface org.velmo.Test on /org/velmo/Test: EmitPrepareForSleep(b), SetLockedHint(b);
the portal through the same interface: DropInhibitions() ends every inhibition still held, as a portal
that gives one up later answers its request with a failure. The impl through it too: Press(s id) and
Release(s id) send Activated and Deactivated for a shortcut of the open session; SetScreenshot(s how)
makes the next screenshots "file" (a PNG in FOLDER), "shm" (a PNG in /dev/shm), "empty" (an empty
file), "remote" (an http uri) or "cancel" (the user cancelled).
"""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
LOGIND = "org.freedesktop.login1"
FILE_MANAGER = "org.freedesktop.FileManager1"
SESSION_PATH = "/org/freedesktop/login1/session/_31"
SESSION_ROOT = "/org/freedesktop/login1/session/"
NO_SESSION = "org.freedesktop.login1.NoSessionForPID"


def record(line):
    with open(sys.argv[2], "a", encoding="utf-8") as out:
        out.write(line + "\n")


class Request(dbus.service.Object):
    closed = False

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        record("close " + self.__dbus_object_path__)
        self.closed = True
        self.remove_from_connection()

    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Inhibit(dbus.service.Object):
    def __init__(self, bus, refuse, hold):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus
        self.refuse = refuse
        self.hold = hold
        self.requests = []
        self.held_replies = []

    @dbus.service.method("org.freedesktop.portal.Inhibit", in_signature="sua{sv}", out_signature="o",
                         sender_keyword="sender", async_callbacks=("reply", "error"))
    def Inhibit(self, window, flags, options, sender, reply, error):
        token = str(options.get("handle_token", ""))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        record("inhibit window=%s flags=%d reason=%s token=%s" % (window, flags, options.get("reason", ""), token))
        request = Request(self.bus, path)
        self.requests.append(request)
        if self.hold:
            self.held_replies.append(lambda: reply(dbus.ObjectPath(path)))
            return
        reply(dbus.ObjectPath(path))
        if self.refuse:
            # Right behind the reply, as a portal that refuses at once answers.
            request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
            request.closed = True
            request.remove_from_connection()


class PortalTest(dbus.service.Object):
    def __init__(self, bus, inhibit):
        super().__init__(bus, "/org/velmo/Test")
        self.inhibit = inhibit

    @dbus.service.method("org.velmo.Test", in_signature="", out_signature="")
    def DropInhibitions(self):
        for request in self.inhibit.requests:
            if not request.closed:
                record("dropped " + request.__dbus_object_path__)
                request.Response(dbus.UInt32(2), dbus.Dictionary({}, signature="sv"))
                request.closed = True
                request.remove_from_connection()
        self.inhibit.requests = []

    @dbus.service.method("org.velmo.Test", in_signature="", out_signature="")
    def AnswerInhibitions(self):
        replies, self.inhibit.held_replies = self.inhibit.held_replies, []
        for answer in replies:
            answer()


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, name):
        super().__init__(bus, "/" + name.replace(".", "/"))
        self.name = name

    def set_active(self, active):
        record("setactive %s %s" % (self.name, bool(active)))
        return True


class FreedesktopScreenSaver(ScreenSaver):
    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="b", out_signature="b")
    def SetActive(self, active):
        return self.set_active(active)


class GnomeScreenSaver(ScreenSaver):
    @dbus.service.method("org.gnome.ScreenSaver", in_signature="b", out_signature="")
    def SetActive(self, active):
        self.set_active(active)


class Screenshot(dbus.service.Object):
    def __init__(self, bus, cancel):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus
        self.cancel = cancel

    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender", async_callbacks=("reply", "error"))
    def PickColor(self, window, options, sender, reply, error):
        token = str(options.get("handle_token", ""))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        record("pickcolor window=%s token=%s" % (window, token))
        request = Request(self.bus, path)
        reply(dbus.ObjectPath(path))

        def answer():
            if self.cancel:
                request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
            else:
                color = dbus.Struct((1.0, 0.5, 0.0), signature="ddd")
                request.Response(dbus.UInt32(0), dbus.Dictionary({"color": color}, signature="sv"))
            request.remove_from_connection()
            return False
        # Later, as a user who takes a moment to choose.
        GLib.idle_add(answer)


class Notifications(dbus.service.Object):
    def __init__(self, bus, markup):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.markup = markup
        self.count = 0

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(["body"] + (["body-markup"] if self.markup else []), signature="s")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("velmo-test", "velmo", "1", "1.2")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.count += 1
        record("notify app=%s replaces=%d icon=%s entry=%s urgency=%d summary=%s body=%s"
               % (app, replaces, icon, hints.get("desktop-entry", ""), int(hints.get("urgency", -1)), summary,
                  body.replace("\n", "\\n")))
        return dbus.UInt32(replaces if replaces else self.count)


class Settings(dbus.service.Object):
    APPEARANCE = "org.freedesktop.appearance"

    def __init__(self, bus, scheme):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.scheme = scheme

    def values(self):
        return {self.APPEARANCE: dbus.Dictionary({"color-scheme": dbus.UInt32(self.scheme)}, signature="sv")}

    def lookup(self, namespace, key):
        table = self.values()
        if namespace not in table or key not in table[namespace]:
            raise dbus.exceptions.DBusException("Requested setting not found",
                                                name="org.freedesktop.portal.Error.NotFound")
        return table[namespace][key]

    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        record("Read %s %s" % (namespace, key))
        # Read answers the value inside one variant more than ReadOne does.
        return _wrapped(self.lookup(namespace, key))

    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        record("ReadOne %s %s" % (namespace, key))
        return self.lookup(namespace, key)

    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        record("ReadAll %s" % ",".join(namespaces))
        table = self.values()
        return dbus.Dictionary({n: v for n, v in table.items() if not namespaces or n in namespaces},
                               signature="sa{sv}")

    @dbus.service.signal("org.freedesktop.portal.Settings", signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass


def _wrapped(value):
    # A variant holding a variant: what python-dbus sends for a "v" reply whose value is itself a variant.
    return dbus.UInt32(value, variant_level=2)


class SettingsTest(dbus.service.Object):
    def __init__(self, bus, settings):
        super().__init__(bus, "/org/velmo/Test")
        self.settings = settings

    @dbus.service.method("org.velmo.Test", in_signature="u", out_signature="")
    def SetColorScheme(self, scheme):
        self.settings.scheme = int(scheme)
        record("SetColorScheme %d" % scheme)
        self.settings.SettingChanged(Settings.APPEARANCE, "color-scheme", dbus.UInt32(scheme))


PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                    "0000000d49444154789c63f8cfc0f01f00050001ff89993d1d0000000049454e44ae426082")


def describe(shortcuts):
    return ",".join("%s|%s|%s" % (sid, props.get("preferred_trigger", ""), props.get("description", ""))
                    for sid, props in shortcuts)


class ImplSession(dbus.service.Object):
    def __init__(self, bus, path, owner):
        super().__init__(bus, path)
        self.owner = owner

    @dbus.service.method("org.freedesktop.impl.portal.Session", in_signature="", out_signature="")
    def Close(self):
        record("close-session")
        if self.owner.session is self:
            self.owner.session = None
        self.remove_from_connection()

    @dbus.service.signal("org.freedesktop.impl.portal.Session", signature="a{sv}")
    def Closed(self, details):
        pass


class Desktop(dbus.service.Object):
    def __init__(self, bus, folder, bind):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus
        self.folder = folder
        self.bind = bind
        self.session = None
        self.session_path = ""
        self.screenshot = "file"
        self.count = 0

    def granted(self, shortcuts):
        return dbus.Array([(sid, dbus.Dictionary({"description": props.get("description", ""),
                                                   "trigger_description": props.get("preferred_trigger", "")},
                                                  signature="sv"))
                           for sid, props in shortcuts
                           if not str(props.get("preferred_trigger", "")).endswith("+F12")],
                          signature="(sa{sv})")

    @dbus.service.method("org.freedesktop.impl.portal.GlobalShortcuts", in_signature="oosa{sv}",
                         out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        shortcuts = options.get("shortcuts", [])
        record("create-session " + describe(shortcuts))
        self.session = ImplSession(self.bus, session_handle, self)
        self.session_path = session_handle
        results = {"session_handle": session_handle}
        if not self.bind:
            results["shortcuts"] = self.granted(shortcuts)
        return (dbus.UInt32(0), dbus.Dictionary(results, signature="sv"))

    @dbus.service.method("org.freedesktop.impl.portal.GlobalShortcuts", in_signature="ooa(sa{sv})sa{sv}",
                         out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        record("bind " + describe(shortcuts))
        return (dbus.UInt32(0), dbus.Dictionary({"shortcuts": self.granted(shortcuts)}, signature="sv"))

    @dbus.service.method("org.freedesktop.impl.portal.GlobalShortcuts", in_signature="oo",
                         out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        return (dbus.UInt32(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.signal("org.freedesktop.impl.portal.GlobalShortcuts", signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal("org.freedesktop.impl.portal.GlobalShortcuts", signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.method("org.freedesktop.impl.portal.Screenshot", in_signature="ossa{sv}",
                         out_signature="ua{sv}")
    def Screenshot(self, handle, app_id, parent_window, options):
        record("screenshot interactive=%s" % bool(options.get("interactive", False)))
        how = self.screenshot
        if how == "cancel":
            return (dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
        if how == "remote":
            return (dbus.UInt32(0), dbus.Dictionary({"uri": "http://example.invalid/shot.png"}, signature="sv"))
        self.count += 1
        folder = "/dev/shm" if how == "shm" else self.folder
        path = os.path.join(folder, "velmo-test-shot-%d-%d.png" % (os.getpid(), self.count))
        with open(path, "wb") as out:
            out.write(b"" if how == "empty" else PNG)
        return (dbus.UInt32(0), dbus.Dictionary({"uri": "file://" + path}, signature="sv"))

    @dbus.service.method("org.freedesktop.impl.portal.Screenshot", in_signature="ossa{sv}",
                         out_signature="ua{sv}")
    def PickColor(self, handle, app_id, parent_window, options):
        return (dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))

    # As xdg-desktop-portal-gtk answers a flag it cannot inhibit.
    @dbus.service.method("org.freedesktop.impl.portal.Inhibit", in_signature="ossua{sv}", out_signature="")
    def Inhibit(self, handle, app_id, window, flags, options):
        record("impl-inhibit flags=%d" % flags)
        raise dbus.exceptions.DBusException("Inhibiting other than idle not supported",
                                            name="org.freedesktop.DBus.Error.NotSupported")

    @dbus.service.method("org.freedesktop.impl.portal.Access", in_signature="osssssa{sv}",
                         out_signature="ua{sv}")
    def AccessDialog(self, handle, app_id, parent_window, title, subtitle, body, options):
        record("access")
        return (dbus.UInt32(0), dbus.Dictionary({}, signature="sv"))


class DesktopTest(dbus.service.Object):
    def __init__(self, bus, desktop):
        super().__init__(bus, "/org/velmo/Test")
        self.desktop = desktop

    @dbus.service.method("org.velmo.Test", in_signature="s", out_signature="")
    def Press(self, shortcut_id):
        record("press " + shortcut_id)
        self.desktop.Activated(dbus.ObjectPath(self.desktop.session_path), shortcut_id, dbus.UInt64(0),
                               dbus.Dictionary({}, signature="sv"))

    @dbus.service.method("org.velmo.Test", in_signature="s", out_signature="")
    def Release(self, shortcut_id):
        self.desktop.Deactivated(dbus.ObjectPath(self.desktop.session_path), shortcut_id, dbus.UInt64(0),
                                 dbus.Dictionary({}, signature="sv"))

    @dbus.service.method("org.velmo.Test", in_signature="s", out_signature="")
    def SetScreenshot(self, how):
        self.desktop.screenshot = how


class FileManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/FileManager1")

    # Each URI on a line of its own after the call's, so that any character in one shows; the call is
    # one write, so a reader never sees it in part.
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        record("\n".join(["showitems startup=%r count=%d" % (str(startup_id), len(uris))] +
                         ["  " + uri for uri in uris]))


class Manager(dbus.service.Object):
    def __init__(self, bus, outside):
        super().__init__(bus, "/org/freedesktop/login1")
        self.held = []
        self.outside = outside

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        record("inhibit what=%s who=%s why=%s mode=%s" % (what, who, why, mode))
        read_end, write_end = os.pipe()

        def closed(fd, condition):
            record("released")
            os.close(fd)
            return False
        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR, closed)
        handed = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return handed

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        record("session-of %d" % pid)
        if self.outside:
            raise dbus.exceptions.DBusException("PID %d does not belong to any known session" % pid,
                                                name=NO_SESSION)
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="s", out_signature="o")
    def GetSession(self, name):
        record("session " + name)
        if not self.outside:
            if name == "auto":
                return dbus.ObjectPath(SESSION_PATH)
        elif name == "c7":
            return dbus.ObjectPath(SESSION_ROOT + "c7")
        elif name == "auto":
            raise dbus.exceptions.DBusException("Caller does not belong to any known session",
                                                name=NO_SESSION)
        raise dbus.exceptions.DBusException("No session '%s' known" % name,
                                            name="org.freedesktop.login1.NoSuchSession")

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="u", out_signature="o")
    def GetUser(self, uid):
        record("user %d" % uid)
        return dbus.ObjectPath("/org/freedesktop/login1/user/_%d" % uid)

    @dbus.service.signal("org.freedesktop.login1.Manager", signature="b")
    def PrepareForSleep(self, start):
        pass


class User(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1/user/_%d" % os.getuid())

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != "org.freedesktop.login1.User" or name != "Display":
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.Struct(("c9", dbus.ObjectPath(SESSION_ROOT + "c9")), signature="so")


class Session(dbus.service.Object):
    def __init__(self, bus, path=SESSION_PATH):
        super().__init__(bus, path)
        self.locked = False

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name != "LockedHint":
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.Boolean(self.locked)

    @dbus.service.signal("org.freedesktop.DBus.Properties", signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Test(dbus.service.Object):
    def __init__(self, bus, manager, sessions):
        super().__init__(bus, "/org/velmo/Test")
        self.manager = manager
        self.sessions = sessions

    @dbus.service.method("org.velmo.Test", in_signature="b", out_signature="")
    def EmitPrepareForSleep(self, start):
        self.manager.PrepareForSleep(start)

    # Every session is locked or unlocked at once.
    @dbus.service.method("org.velmo.Test", in_signature="b", out_signature="")
    def SetLockedHint(self, locked):
        for session in self.sessions:
            session.locked = bool(locked)
            session.PropertiesChanged("org.freedesktop.login1.Session",
                                      dbus.Dictionary({"LockedHint": dbus.Boolean(locked)}, signature="sv"),
                                      dbus.Array([], signature="s"))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    kind = sys.argv[1]
    keep = []
    if kind == "screensaver":
        bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        if sys.argv[3] == "both":
            keep.append(FreedesktopScreenSaver(bus, "org.freedesktop.ScreenSaver"))
            keep.append(dbus.service.BusName("org.freedesktop.ScreenSaver", bus))
        keep.append(GnomeScreenSaver(bus, "org.gnome.ScreenSaver"))
        keep.append(dbus.service.BusName("org.gnome.ScreenSaver", bus))
    elif kind == "screenshot":
        bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        keep.append(Screenshot(bus, sys.argv[3] == "cancel"))
        keep.append(dbus.service.BusName(PORTAL, bus))
    elif kind == "settings":
        bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        settings = Settings(bus, int(sys.argv[3]))
        keep += [settings, SettingsTest(bus, settings), dbus.service.BusName(PORTAL, bus)]
    elif kind == "impl":
        bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        desktop = Desktop(bus, sys.argv[3], len(sys.argv) > 4 and sys.argv[4] == "bind")
        keep += [desktop, DesktopTest(bus, desktop)]
        keep.append(dbus.service.BusName("org.freedesktop.impl.portal.desktop.velmotest", bus))

        # Ready once the frontend, started after this, owns the portal's name.
        def owner_changed(owner):
            if owner:
                print("ready", flush=True)
        keep.append(bus.watch_name_owner(PORTAL, owner_changed))
        GLib.MainLoop().run()
        return
    elif kind == "filemanager":
        bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        keep.append(FileManager(bus))
        keep.append(dbus.service.BusName(FILE_MANAGER, bus))
    elif kind == "notifications":
        bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        keep.append(Notifications(bus, len(sys.argv) > 3 and sys.argv[3] == "markup"))
        keep.append(dbus.service.BusName("org.freedesktop.Notifications", bus))
    elif kind == "portal":
        bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        mode = sys.argv[3] if len(sys.argv) > 3 else ""
        inhibit = Inhibit(bus, mode == "refuse", mode == "hold")
        keep += [inhibit, PortalTest(bus, inhibit)]
        keep.append(dbus.service.BusName(PORTAL, bus))
    else:
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        outside = len(sys.argv) > 3 and sys.argv[3] == "outside"
        manager = Manager(bus, outside)
        sessions = [Session(bus)]
        if outside:
            sessions = [Session(bus, SESSION_ROOT + "c7"), Session(bus, SESSION_ROOT + "c9")]
        keep += [manager, User(bus), Test(bus, manager, sessions), dbus.service.BusName(LOGIND, bus)] + sessions
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
