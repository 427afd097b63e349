#!/usr/bin/python3
# A stand-in for udisks2 on a test's own bus: the manager's object list and
# Block.OpenDevice, which answers as the test asks. Every OpenDevice call is
# logged as "mode flags interactive" (interactive: the caller allowed polkit
# to ask the user).
#
#   udisks_standin.py ADDRESS LOG ANSWER_FILE [DELAY] DEVICE=FILE...
#
# DEVICE is a device number as major:minor; FILE is what OpenDevice opens for
# it (with the flags asked, as udisks2 does). ANSWER_FILE holds the answer,
# read at each call: "grant", "grant-plain" (refuses O_DIRECT as older
# udisks2 does), or an error name to answer with.
# DELAY: seconds to wait before answering, as a user at polkit's question.
import os
import sys

from gi.repository import Gio, GLib

MANAGER = """<node><interface name='org.freedesktop.DBus.ObjectManager'>
<method name='GetManagedObjects'><arg type='a{oa{sa{sv}}}' direction='out'/></method>
</interface></node>"""
BLOCK = """<node><interface name='org.freedesktop.UDisks2.Block'>
<method name='OpenDevice'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>
<arg type='h' direction='out'/><annotation name='org.gtk.GDBus.C.UnixFD' value='true'/></method>
</interface></node>"""
ALLOW_INTERACTIVE = 4  # G_DBUS_MESSAGE_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION
ALLOWED_FLAGS = os.O_CLOEXEC | os.O_DIRECT | os.O_EXCL | os.O_NONBLOCK | os.O_SYNC

address, log_path, answer_path = sys.argv[1:4]
rest = sys.argv[4:]
delay = 0.0
if rest and "=" not in rest[0]:
    delay = float(rest.pop(0))
devices = {}
for item in rest:
    number, path = item.split("=", 1)
    major, minor = (int(part) for part in number.split(":"))
    devices["/org/freedesktop/UDisks2/block_devices/dev%d_%d" % (major, minor)] = (os.makedev(major, minor), path)


def log(line):
    with open(log_path, "a") as out:
        out.write(line + "\n")


def open_device(path, mode, options, invocation):
    flags = options.get("flags", 0)
    interactive = 1 if invocation.get_message().get_flags() & ALLOW_INTERACTIVE else 0
    log("%s %d %d" % (mode, flags, interactive))
    with open(answer_path) as source:
        answer = source.read().strip()
    if answer == "grant-plain" and flags & os.O_DIRECT:
        invocation.return_dbus_error("org.freedesktop.UDisks2.Error.OptionNotPermitted", "Unsupported flags")
        return
    if not answer.startswith("grant"):
        invocation.return_dbus_error(answer, "The test says no")
        return
    if flags & ~ALLOWED_FLAGS:
        invocation.return_dbus_error("org.freedesktop.UDisks2.Error.OptionNotPermitted", "Unsupported flags")
        return
    try:
        fd = os.open(devices[path][1], (os.O_RDWR if mode == "rw" else os.O_RDONLY) | flags)
    except OSError as error:
        invocation.return_dbus_error("org.freedesktop.UDisks2.Error.Failed", "Error opening device: " + error.strerror)
        return
    fds = Gio.UnixFDList.new_from_array([fd])
    invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)


def on_block(connection, sender, path, interface, method, parameters, invocation):
    mode, options = parameters.unpack()
    if delay:
        GLib.timeout_add(int(delay * 1000), lambda: open_device(path, mode, options, invocation) and False)
    else:
        open_device(path, mode, options, invocation)


def on_manager(connection, sender, path, interface, method, parameters, invocation):
    objects = {}
    for object_path, (device, _) in devices.items():
        # As udisks2 has them: the device file's name, then its number.
        name = b"/dev/" + object_path.rsplit("/", 1)[1].encode() + b"\0"
        objects[object_path] = {
            "org.freedesktop.UDisks2.Block": {
                "Device": GLib.Variant("ay", name),
                "PreferredDevice": GLib.Variant("ay", name),
                "DeviceNumber": GLib.Variant("t", device),
            }
        }
    invocation.return_value(GLib.Variant("(a{oa{sa{sv}}})", (objects,)))


flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
manager = Gio.DBusNodeInfo.new_for_xml(MANAGER).interfaces[0]
block = Gio.DBusNodeInfo.new_for_xml(BLOCK).interfaces[0]
bus.register_object("/org/freedesktop/UDisks2", manager, on_manager, None, None)
for object_path in devices:
    bus.register_object(object_path, block, on_block, None, None)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              GLib.Variant("(su)", ("org.freedesktop.UDisks2", 4)), None, Gio.DBusCallFlags.NONE, -1, None)
os.write(1, b"ready\n")
GLib.MainLoop().run()
