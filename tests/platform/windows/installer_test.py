"""Makes the Windows installer of the build with cpack, as
scripts/package-windows does, and runs it under Wine in a prefix of its own.
A silent install (/S) must put exactly the packed files and the uninstaller
in Program Files\\tlkConverter, a Start menu shortcut to tlkConverter.exe and
the uninstall entry in the registry; the installed tlkconvert must report the
version and convert a WAV file to MP3 with the lame.exe beside it. A silent
uninstall with the registered uninstaller must then take all of that away and
leave the converted file and its folder as they were.

Usage: installer_test.py CPACK BUILD_FOLDER VERSION

Wine, sox and ffprobe come from the build machine; the prefix, its HOME and
every file the test makes live in one temporary folder."""

import contextlib
import glob
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time

NAME = "tlkConverter"
INSTALL_FOLDER = "C:\\Program Files\\tlkConverter"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + NAME
VENDOR_KEY = "HKLM\\Software\\Tallakin"
PACKED = ["tlkConverter.exe", "tlkconvert.exe", "lame.exe", "lame-COPYING.txt"]
# The Start menu folder of the shortcut: for all users when the installer
# runs as an administrator (as it does under Wine), otherwise for the user.
MENU_FOLDER_PATTERNS = ["ProgramData/Microsoft/Windows/Start Menu/Programs/" + NAME,
                        "users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/" + NAME]
SAMPLE_RATE = 32000
WAIT_SECONDS = 60


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, stdin=subprocess.DEVNULL, **options)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unix_path(prefix, path):
    """A path on the prefix's drive C: as the build machine sees it."""
    drive, rest = path.split(":", 1)
    assert drive.upper() == "C", path
    return os.path.join(prefix, "drive_c", *rest.strip("\\").split("\\"))


def digests(folder):
    """Every file under a folder, by its path relative to it, with a digest
    of its contents."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as contents:
                found[os.path.relpath(path, folder)] = hashlib.sha256(contents.read()).hexdigest()
    return found


def wait_until(condition):
    deadline = time.monotonic() + WAIT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def wine_environment(root):
    """The settings of scripts/wine-env, for a prefix under root. Wine keeps
    its server's socket in a folder under TMPDIR, which goes there too."""
    home = os.path.join(root, "home")
    os.makedirs(home)
    os.makedirs(os.path.join(root, "tmp"))
    environment = dict(os.environ)
    environment.update({
        "WINEPREFIX": os.path.join(root, "prefix"),
        "TMPDIR": os.path.join(root, "tmp"),
        "WINEARCH": "win64",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree,mshtml=d",
        "WINEDEBUG": "-all",
    })
    return environment


def desktop_running(prefix):
    """Whether Wine's desktop process of this prefix runs; the one of the
    prefix the tests run in (scripts/test-windows) may run beside it."""
    for pid in run(["pgrep", "-f", "explorer.exe /desktop"]).stdout.split():
        try:
            with open("/proc/%s/environ" % pid, "rb") as environ:
                if ("WINEPREFIX=" + prefix).encode() in environ.read().split(b"\0"):
                    return True
        except OSError:
            pass
    return False


@contextlib.contextmanager
def wine_prefix(root):
    """A new prefix with its server, services and desktop started on
    /dev/null, as wine_start does, so that no Wine process holds the test
    runner's pipes; all of them are ended on leaving."""
    environment = wine_environment(root)
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL,
             "env": environment}
    os.makedirs(environment["WINEPREFIX"])
    subprocess.run(["wineserver", "-p"], **quiet)
    desktop = None
    try:
        subprocess.run(["wine", "cmd", "/c", "exit"], check=True, timeout=120, **quiet)
        desktop = subprocess.Popen(["wine", "explorer", "/desktop"], **quiet)
        if not wait_until(lambda: desktop_running(environment["WINEPREFIX"])):
            raise RuntimeError("Wine's desktop did not start")
        yield environment
    finally:
        subprocess.run(["wineserver", "-k"], **quiet)
        # The server writes the registry into the prefix as it ends.
        subprocess.run(["wineserver", "-w"], **quiet)
        if desktop:
            desktop.wait(timeout=30)


def registry_values(key, environment):
    """The values of a registry key by name, or None when there is no key."""
    query = run(["wine", "reg", "query", key], env=environment, timeout=60)
    if query.returncode != 0:
        return None
    values = {}
    for line in query.stdout.splitlines():
        match = re.match(r"\s+(\S+)\s+REG_\w+\s+(.*)$", line)
        if match:
            values[match.group(1)] = match.group(2)
    return values


def menu_folders(prefix):
    return [path for pattern in MENU_FOLDER_PATTERNS for path in glob.glob(os.path.join(prefix, "drive_c", pattern))]


def shortcuts(prefix):
    return [path for folder in menu_folders(prefix) for path in glob.glob(os.path.join(folder, NAME + ".lnk"))]


def make_installer(cpack, build, version, folder):
    made = run([cpack, "-G", "NSIS", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", folder])
    installer = os.path.join(folder, "%s-%s-setup.exe" % (NAME, version))
    if made.returncode != 0 or not os.path.isfile(installer):
        raise RuntimeError("cpack made no %s (status %d):\n%s" % (installer, made.returncode, made.stdout + made.stderr))

    # cpack leaves the tree it packed in the output folder.
    staged = [root for root, _, names in os.walk(os.path.join(folder, "_CPack_Packages")) if "tlkconvert.exe" in names]
    if len(staged) != 1:
        raise RuntimeError("cpack's packed tree was not found once: %s" % staged)
    return installer, digests(staged[0])


def check_installed(packed, install_folder, prefix, version, environment, failures):
    for name in PACKED:
        if name not in packed:
            failures.append("the installer does not hold %s" % name)

    installed = digests(install_folder)
    if installed.keys() != packed.keys() | {"Uninstall.exe"}:
        failures.append("installed %s, but packed %s and the uninstaller" % (sorted(installed), sorted(packed)))

    if "lame-COPYING.txt" in installed:
        with open(os.path.join(install_folder, "lame-COPYING.txt"), errors="replace") as licence:
            if not re.search(r"GNU (LIBRARY|LESSER) GENERAL PUBLIC LICENSE", licence.read()):
                failures.append("lame-COPYING.txt is not the LGPL")

    links = shortcuts(prefix)
    target = INSTALL_FOLDER + "\\tlkConverter.exe"
    if len(links) != 1:
        failures.append("%d Start menu shortcuts named %s, expected 1: %s" % (len(links), NAME, links))
    else:
        with open(links[0], "rb") as link:
            contents = link.read()
        if target.encode("ascii") not in contents and target.encode("utf-16-le") not in contents:
            failures.append("the shortcut %s does not start %s" % (links[0], target))

    values = registry_values(UNINSTALL_KEY, environment)
    expected = {"DisplayName": NAME, "DisplayVersion": version, "Publisher": "Tallakin",
                "UninstallString": '"%s\\Uninstall.exe"' % INSTALL_FOLDER}
    if values is None:
        failures.append("no registry key " + UNINSTALL_KEY)
    else:
        for name, value in expected.items():
            if values.get(name) != value:
                failures.append("%s has %s = %r, expected %r" % (UNINSTALL_KEY, name, values.get(name), value))
    return values or {}


def check_tool(version, user_folder, environment, failures):
    """The installed tlkconvert's version, and an MP3 conversion of a file in
    the user's folder, which needs the installed lame.exe: the prefix has no
    other."""
    tool = INSTALL_FOLDER + "\\tlkconvert.exe"
    reported = run(["wine", tool, "--version"], env=environment, timeout=60)
    if reported.returncode != 0 or reported.stdout.strip() != "tlkconvert " + version:
        failures.append("the installed tlkconvert --version said %r (status %d)"
                        % (reported.stdout + reported.stderr, reported.returncode))

    output_folder = os.path.join(user_folder, "converted")
    os.makedirs(output_folder)
    source = os.path.join(user_folder, "tone.wav")
    subprocess.run(["sox", "-n", "-r", str(SAMPLE_RATE), "-b", "16", "-c", "1", source,
                    "synth", "1", "sine", "440", "vol", "0.5"], check=True)
    output = os.path.join(output_folder, "tone.mp3")
    converted = run(["wine", tool, "-f", "4", "-o", windows_path(output_folder), windows_path(source)],
                    env=environment, timeout=120)
    if converted.returncode != 0 or converted.stdout.strip() != windows_path(output):
        failures.append("the installed tlkconvert -f 4 printed %r (status %d)"
                        % (converted.stdout + converted.stderr, converted.returncode))
        return

    probe = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                 "stream=codec_name,channels,sample_rate", "-of", "json", output])
    stream = (json.loads(probe.stdout or "{}").get("streams") or [{}])[0]
    found = (stream.get("codec_name"), stream.get("channels"), stream.get("sample_rate"))
    if found != ("mp3", 2, str(SAMPLE_RATE)):
        failures.append("the MP3 is %s, expected mp3, 2 channels, %d Hz" % (found, SAMPLE_RATE))


def check_uninstalled(registered, install_folder, prefix, user_folder, environment, failures):
    """The registered uninstaller, silent. It copies itself to a temporary
    folder and starts the copy, which does the work after the first has
    ended, so the test waits until what it removes is gone, the Start menu
    folder last."""
    uninstaller = registered.get("UninstallString", "").strip('"')
    if not uninstaller:
        failures.append("no uninstaller registered")
        return

    user_files = digests(user_folder)
    started = run(["wine", uninstaller, "/S"], env=environment, timeout=120)
    if started.returncode != 0:
        failures.append("the uninstaller ended with status %d: %s" % (started.returncode, started.stderr))

    def removed():
        return {"the program's folder": not os.path.exists(install_folder),
                "the Start menu folder": not menu_folders(prefix),
                UNINSTALL_KEY: registry_values(UNINSTALL_KEY, environment) is None,
                VENDOR_KEY: registry_values(VENDOR_KEY, environment) is None}

    if not wait_until(lambda: all(removed().values())):
        failures.append("the silent uninstall left %s" % [thing for thing, gone in removed().items() if not gone])
        if os.path.isdir(install_folder):
            failures.append("left in the program's folder: %s" % sorted(os.listdir(install_folder)))

    kept = digests(user_folder)
    if kept != user_files:
        failures.append("the uninstall changed the user's files: %s before, %s after" % (user_files, kept))


def main(cpack, build, version):
    failures = []

    with tempfile.TemporaryDirectory(prefix="tlk-installer-") as folder:
        installer, packed = make_installer(cpack, build, version, os.path.join(folder, "package"))

        with wine_prefix(os.path.join(folder, "wine")) as environment:
            prefix = environment["WINEPREFIX"]
            install_folder = unix_path(prefix, INSTALL_FOLDER)

            installed = run(["wine", windows_path(installer), "/S"], env=environment, timeout=300)
            if installed.returncode != 0:
                failures.append("the installer ended with status %d: %s" % (installed.returncode, installed.stderr))

            def incomplete():
                found = digests(install_folder)
                cut_short = sorted(name for name in packed if found.get(name) != packed[name])
                return cut_short + ([] if "Uninstall.exe" in found else ["Uninstall.exe"])

            if not wait_until(lambda: not incomplete()):
                failures.append("the silent install left out or cut short %s" % incomplete())
            else:
                registered = check_installed(packed, install_folder, prefix, version, environment, failures)
                user_folder = os.path.join(folder, "user")
                check_tool(version, user_folder, environment, failures)
                check_uninstalled(registered, install_folder, prefix, user_folder, environment, failures)

    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
