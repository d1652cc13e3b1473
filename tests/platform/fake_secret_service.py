#!/usr/bin/python3
"""A stand-in desktop keyring for the keyring helper's test: the Secret Service on a private
session bus, with one collection (the default one), plain sessions and secrets in memory.

    fake_secret_service.py READY_FILE [locked]

READY_FILE is written once the service's name is taken. With "locked" the collection is
locked, as a keyring is before the user has opened it.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BASE = "/org/freedesktop/secrets"
COLLECTION = BASE + "/collection/login"
PROPERTIES = "org.freedesktop.DBus.Properties"
SERVICE_IF = "org.freedesktop.Secret.Service"
COLLECTION_IF = "org.freedesktop.Secret.Collection"
ITEM_IF = "org.freedesktop.Secret.Item"
SESSION_IF = "org.freedesktop.Secret.Session"


class Exported(dbus.service.Object):
    """An object with read-only properties of one interface."""

    interface = ""

    def properties(self):
        return {}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == self.interface else {}

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        pass


class Item(Exported):
    interface = ITEM_IF

    def __init__(self, bus, path, attributes, label, secret):
        super().__init__(bus, path)
        self.path, self.attributes, self.label, self.secret = path, attributes, label, secret

    def properties(self):
        return {"Locked": dbus.Boolean(keyring.locked),
                "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
                "Label": dbus.String(self.label), "Created": dbus.UInt64(0),
                "Modified": dbus.UInt64(0)}

    def secret_for(self, session):
        return (dbus.ObjectPath(session), dbus.ByteArray(b""), dbus.ByteArray(self.secret),
                dbus.String("text/plain"))

    @dbus.service.method(ITEM_IF, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        return self.secret_for(session)


class Collection(Exported):
    interface = COLLECTION_IF

    def properties(self):
        return {"Items": dbus.Array([i.path for i in keyring.items], signature="o"),
                "Label": dbus.String("Login"), "Locked": dbus.Boolean(keyring.locked),
                "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}

    @dbus.service.method(COLLECTION_IF, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        if keyring.locked:
            raise dbus.exceptions.DBusException("locked",
                                                name="org.freedesktop.Secret.Error.IsLocked")
        path = "%s/%d" % (COLLECTION, len(keyring.items) + 1)
        attributes = dict(properties.get(ITEM_IF + ".Attributes", {}))
        label = str(properties.get(ITEM_IF + ".Label", ""))
        keyring.items.append(Item(self.connection, path, attributes, label, bytes(secret[2])))
        return dbus.ObjectPath(path), dbus.ObjectPath("/")


class Session(dbus.service.Object):
    @dbus.service.method(SESSION_IF)
    def Close(self):
        pass


class Service(Exported):
    interface = SERVICE_IF

    def properties(self):
        return {"Collections": dbus.Array([COLLECTION], signature="o")}

    @dbus.service.method(SERVICE_IF, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, argument):
        if algorithm != "plain":
            raise dbus.exceptions.DBusException(
                "plain only", name="org.freedesktop.DBus.Error.NotSupported")
        keyring.sessions += 1
        path = "%s/session/%d" % (BASE, keyring.sessions)
        Session(self.connection, path)
        return dbus.String("", variant_level=1), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE_IF, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        found = [i.path for i in keyring.items
                 if all(i.attributes.get(k) == v for k, v in attributes.items())]
        empty = dbus.Array([], signature="o")
        if keyring.locked:
            return empty, dbus.Array(found, signature="o")
        return dbus.Array(found, signature="o"), empty

    @dbus.service.method(SERVICE_IF, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        return dbus.Dictionary({i.path: i.secret_for(session) for i in keyring.items
                                if i.path in items}, signature="o(oayays)")

    @dbus.service.method(SERVICE_IF, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(COLLECTION if name == "default" else "/")

    @dbus.service.method(SERVICE_IF, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        return dbus.Array([], signature="o"), dbus.ObjectPath("/")


class Keyring:
    def __init__(self, locked):
        self.locked, self.items, self.sessions = locked, [], 0


keyring = Keyring(locked="locked" in sys.argv[2:])


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.secrets", bus)
    Service(bus, BASE)
    Collection(bus, COLLECTION)
    Collection(bus, BASE + "/aliases/default")
    with open(sys.argv[1], "w") as ready:
        ready.write("ready\n")
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
