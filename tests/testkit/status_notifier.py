#!/usr/bin/env python3
"""A tray host for the tests: the StatusNotifierWatcher, and a status item that never answers a press.

  status_notifier.py watcher RECORD        org.kde.StatusNotifierWatcher on /StatusNotifierWatcher
  status_notifier.py silent-item RECORD ID TOOLTIP
                                           an item that answers its properties but never Activate or
                                           ContextMenu; registers itself with the watcher
  status_notifier.py hostile-item RECORD ID TOOLTIP
                                           the same, but every property it answers has a D-Bus type
                                           other than the one its name stands for

Every call is appended to RECORD as one line. Prints "ready" (the item: "ready PID") once its name is
owned. The watcher lists items as bus name + object path, in registration order, and drops an item once
its bus name has no owner.
"""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"

WATCHER_XML = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
</node>"""


def record(line):
    with open(sys.argv[2], "a", encoding="utf-8") as out:
        out.write(line + "\n")


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []
        bus.add_signal_receiver(self.owner_changed, signal_name="NameOwnerChanged",
                                dbus_interface="org.freedesktop.DBus")

    def owner_changed(self, name, old, new):
        if new:
            return
        for item in [i for i in self.items if i.split("/", 1)[0] == name]:
            self.items.remove(item)
            record("unregistered " + item)
            self.StatusNotifierItemUnregistered(item)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender):
        if service.startswith("/"):
            service, path = sender, service
        else:
            path = "/StatusNotifierItem"
        item = service + path
        owned = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").NameHasOwner(
            service, dbus_interface="org.freedesktop.DBus")
        if item in self.items or not owned:
            return
        self.items.append(item)
        record("registered " + item)
        self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        record("host " + service)

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    def properties(self):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0)}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()

    @dbus.service.method("org.freedesktop.DBus.Introspectable", in_signature="", out_signature="s")
    def Introspect(self):
        return WATCHER_XML


class SilentItem(dbus.service.Object):
    def __init__(self, bus, identifier, tooltip):
        super().__init__(bus, "/StatusNotifierItem")
        self.identifier = identifier
        self.tooltip = tooltip

    def properties(self):
        return {"Id": self.identifier, "Title": self.identifier, "Category": "ApplicationStatus",
                "Status": "Active", "IconName": "dialog-information", "ItemIsMenu": dbus.Boolean(False),
                "ToolTip": dbus.Struct(("", dbus.Array([], signature="(iiay)"), self.tooltip, ""),
                                       signature="sa(iiay)ss")}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()

    # Never answered: the caller waits until its own time-out.
    @dbus.service.method(ITEM, in_signature="ii", out_signature="", async_callbacks=("reply", "error"))
    def Activate(self, x, y, reply, error):
        record("activate %d %d" % (x, y))

    @dbus.service.method(ITEM, in_signature="ii", out_signature="", async_callbacks=("reply", "error"))
    def ContextMenu(self, x, y, reply, error):
        record("context-menu %d %d" % (x, y))


class HostileItem(SilentItem):
    def properties(self):
        return {"Id": dbus.Int32(7), "Title": dbus.Struct((self.tooltip, "b", "c"), signature="sss"),
                "Category": dbus.Array([1, 2], signature="i"), "Status": dbus.Boolean(True),
                "IconName": dbus.Array(["x"], signature="s"), "ItemIsMenu": "yes",
                # Pictures mistyped inside the array.
                "IconPixmap": dbus.Array([(16, 16, "x" * 1024)], signature="(iis)"),
                "Menu": dbus.Int32(3), "WindowId": "window",
                "ToolTip": dbus.Struct(("", self.tooltip, ""), signature="sss")}


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    mode = sys.argv[1]
    if mode == "watcher":
        keep = (Watcher(bus), dbus.service.BusName(WATCHER, bus))
        print("ready", flush=True)
    elif mode in ("silent-item", "hostile-item"):
        name = "org.kde.StatusNotifierItem-%d-1" % os.getpid()
        kind = SilentItem if mode == "silent-item" else HostileItem
        keep = (kind(bus, sys.argv[3], sys.argv[4]), dbus.service.BusName(name, bus))
        bus.get_object(WATCHER, "/StatusNotifierWatcher").RegisterStatusNotifierItem(
            name, dbus_interface=WATCHER)
        print("ready %d" % os.getpid(), flush=True)
    else:
        sys.exit("unknown mode " + mode)
    GLib.MainLoop().run()
    del keep


if __name__ == "__main__":
    main()
