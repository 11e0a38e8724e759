"""Installs the build into a fresh prefix and checks that a desktop finds the
program: the executable in bin/, a desktop entry in share/applications/ that
starts it by name and names its icon, and that icon in the hicolor theme.

Usage: install_test.py CMAKE BUILD_FOLDER"""

import configparser
import os
import subprocess
import sys
import tempfile

NAME = "tlkConverter"


def check_desktop_files(root):
    """The failures of the program, its desktop entry and its icons under an
    installation root (a prefix, or usr/ of an unpacked package)."""
    program = os.path.join(root, "bin", NAME)
    entry_path = os.path.join(root, "share", "applications", NAME + ".desktop")
    failures = []

    if not os.access(program, os.X_OK):
        failures.append("no executable at bin/" + NAME)

    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    if not entry.read(entry_path):
        failures.append("no desktop entry at share/applications/%s.desktop" % NAME)
    else:
        section = entry["Desktop Entry"]
        expected = {"Type": "Application", "Name": NAME, "Exec": NAME, "Icon": NAME, "StartupWMClass": NAME}
        for key, value in expected.items():
            if section.get(key) != value:
                failures.append("desktop entry has %s=%s, expected %s" % (key, section.get(key), value))

    for size in (16, 32, 48, 256):
        icon = os.path.join(root, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps", NAME + ".png")
        if not os.path.isfile(icon):
            failures.append("no %d pixel icon in the hicolor theme" % size)
            continue
        with open(icon, "rb") as png:
            header = png.read(24)
        if header[:8] != b"\x89PNG\r\n\x1a\n" or (int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")) != (size, size):
            failures.append("the %d pixel icon is not a %d x %d PNG" % (size, size, size))

    return failures


def main(cmake, build):
    with tempfile.TemporaryDirectory(prefix="tlk-install-") as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True, capture_output=True)

        failures = check_desktop_files(prefix)

        for failure in failures:
            print("FAILED: " + failure, file=sys.stderr)

        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
