"""How the tests start the program: a Windows one (a path ending in .exe)
runs under Wine, in the Wine setup that the caller's environment names
(scripts/wine-env), and names this machine's paths as Wine maps them."""

import os


def under_wine(app):
    return app.lower().endswith(".exe")


def command(app):
    return ["wine", app] if under_wine(app) else [app]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")
