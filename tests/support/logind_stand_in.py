#!/usr/bin/env python3
"""A stand-in logind on a private system bus, for the sleep-inhibitor tests.

  logind_stand_in.py serve ADDRESSFILE [bus-only]
                                         starts a private bus with python-dbusmock's logind
                                         template on it (bus-only: nobody on it), writes the bus
                                         address to ADDRESSFILE, and ends (taking the bus along)
                                         at end of standard input
  logind_stand_in.py list ADDRESS        prints the inhibitors logind holds, one a line:
                                         what|who|why|mode
"""
import os
import subprocess
import sys

import dbus
from dbusmock import DBusTestCase


def serve(address_file, with_logind):
    DBusTestCase.start_system_bus()
    mock = None
    if with_logind:
        mock = DBusTestCase.spawn_server_template("logind", {}, stdout=subprocess.DEVNULL)[0]
    try:
        with open(address_file + ".tmp", "w") as f:
            f.write(os.environ["DBUS_SYSTEM_BUS_ADDRESS"] + "\n")
        os.replace(address_file + ".tmp", address_file)
        sys.stdin.read()
    finally:
        if mock is not None:
            mock.terminate()
            mock.wait()
        DBusTestCase.tearDownClass()


def list_inhibitors(address):
    bus = dbus.bus.BusConnection(address)
    manager = bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
    for what, who, why, mode, _uid, _pid in manager.ListInhibitors(
            dbus_interface="org.freedesktop.login1.Manager"):
        print("%s|%s|%s|%s" % (what, who, why, mode))


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(sys.argv[2], len(sys.argv) < 4 or sys.argv[3] != "bus-only")
    else:
        list_inhibitors(sys.argv[2])
