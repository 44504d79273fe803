#!/usr/bin/python3
"""A client built on Hamlib's own Python bindings, for the remote-control tests.

Run: /usr/bin/python3 remote/tests/hamlib_client.py PORT LOCALE AZIMUTH ELEVATION
Connects through Hamlib's NET rotctl model to 127.0.0.1:PORT with the C library's number
format of LOCALE (pl_PL.UTF-8 writes a decimal comma), then sets the position, reads it back
and stops. Prints one line per call: its name, Hamlib's status, and what it read. Exit code 3
when LOCALE is not available (the test makes it with localedef and names its folder in LOCPATH).
"""
import locale
import sys

port, wanted, azimuth, elevation = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
try:
    locale.setlocale(locale.LC_ALL, wanted)
except locale.Error:
    print("locale %s is not available" % wanted)
    sys.exit(3)

import Hamlib  # noqa: E402  (after the locale, as a tracker sets it first)

Hamlib.rig_set_debug(Hamlib.RIG_DEBUG_NONE)
rotator = Hamlib.Rot(Hamlib.ROT_MODEL_NETROTCTL)
rotator.set_conf("rot_pathname", "127.0.0.1:" + port)
rotator.open()
print("open", rotator.error_status)
rotator.set_position(azimuth, elevation)
print("set_position", rotator.error_status)
position = rotator.get_position()
print("get_position", rotator.error_status, "%.2f" % position[0])
rotator.stop()
print("stop", rotator.error_status)
rotator.close()
