#!/usr/bin/env python3
"""A tray host for the tests: the StatusNotifierWatcher, and a status item that never answers a press.

  status_notifier.py watcher RECORD        org.kde.StatusNotifierWatcher on /StatusNotifierWatcher
  status_notifier.py silent-item RECORD ID TOOLTIP
                                           an item that answers its properties but never Activate or
                                           ContextMenu; registers itself with the watcher
  status_notifier.py hostile-item RECORD ID TOOLTIP
                                           the same, but every property it answers has a D-Bus type
                                           other than the one its name stands for

  status_notifier.py watched              the items the bus's watcher lists, as JSON
  status_notifier.py panel ITEM props      what a panel reads of the item ITEM ("NAME/PATH"), as JSON
  status_notifier.py panel ITEM layout     its com.canonical.dbusmenu layout as JSON
  status_notifier.py panel ITEM open       AboutToShow on the menu's root, then the layout
  status_notifier.py panel ITEM click ID   the Event "clicked" on the menu entry ID

Every call is appended to RECORD as one line. Prints "ready" (the item: "ready PID") once its name is
owned. The watcher lists items as bus name + object path, in registration order, and drops an item once
its bus name has no owner.
"""
import os
import sys
import time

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
        # When, on the monotonic clock: a test orders it with the program's own marks.
        record("asked %s %d" % (name, time.monotonic_ns()))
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


def plain(value):
    """D-Bus values as JSON values."""
    if isinstance(value, (dbus.Array, list)):
        if getattr(value, "signature", None) == "y":
            return len(value)
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Int16, dbus.UInt16, dbus.Byte)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, dbus.ByteArray):
        return len(value)
    return str(value)


def layout_node(node):
    identifier, props, children = node
    out = {"id": int(identifier)}
    out.update({str(k): plain(v) for k, v in props.items()})
    out["children"] = [layout_node(child) for child in children]
    return out


def panel(bus, item, command, argument):
    import json
    name, path = item.split("/", 1)
    obj = bus.get_object(name, "/" + path)
    props = obj.GetAll(ITEM, dbus_interface=PROPERTIES)
    if command == "props":
        pixmaps = []
        for width, height, data in props.get("IconPixmap", []):
            pixmaps.append({"width": int(width), "height": int(height), "argb": bytes(bytearray(data)).hex()})
        print(json.dumps({"Title": plain(props.get("Title", "")), "ToolTip": plain(props.get("ToolTip", [])),
                          "Status": plain(props.get("Status", "")), "Menu": plain(props.get("Menu", "")),
                          "IconName": plain(props.get("IconName", "")), "IconPixmap": pixmaps}), flush=True)
        return
    menu = bus.get_object(name, str(props["Menu"]))
    if command == "open":
        menu.AboutToShow(dbus.Int32(0), dbus_interface="com.canonical.dbusmenu")
    if command in ("layout", "open"):
        revision, root = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"),
                                        dbus_interface="com.canonical.dbusmenu")
        print(json.dumps(layout_node(root)), flush=True)
        return
    if command == "click":
        menu.Event(dbus.Int32(int(argument)), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface="com.canonical.dbusmenu")
        print("clicked", flush=True)
        return
    sys.exit("unknown panel command " + command)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    mode = sys.argv[1]
    if mode == "watched":
        import json
        watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
        items = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=PROPERTIES)
        print(json.dumps([str(item) for item in items]), flush=True)
        return
    if mode == "panel":
        panel(bus, sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
        return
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
