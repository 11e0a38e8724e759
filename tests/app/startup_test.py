"""Starts the real tlkConverter on the X display named by $DISPLAY and checks
what a person would see: one window titled "tlkConverter", 414 wide, centred,
carrying the application icon, with the header painted; a second launch that
ends at once without a second window; and a clean exit when the window is
asked to close, as a window manager does for the title bar's close button.

Usage: startup_test.py PROGRAM ARTEFACTS_FOLDER
The screenshots are left in the artefacts folder for people to look at.
A Windows PROGRAM (tlkConverter.exe) runs under Wine (see program.py)."""

import ctypes
import fcntl
import os
import re
import subprocess
import sys
import tempfile
import time

import program as launcher

TITLE = "tlkConverter"
WIDTH = 414
DEFAULT_HEIGHT = 600
MINIMUM_HEIGHT = 400

BACKGROUND = (0x22, 0x22, 0x22)
WHITE = (0xFF, 0xFF, 0xFF)
DARK_PANEL = (0x14, 0x14, 0x14)  # the background under black at 0.42
RULE_Y = 107

INSTANCE_LOCKS = ("/var/tmp/juceAppLock_tlkConverter", "/tmp/juceAppLock_tlkConverter")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(*arguments):
    return subprocess.run(arguments, check=True, capture_output=True, text=True).stdout


def wait_until(condition, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(interval)


def wait_for_no_running_instance(timeout=60):
    """The framework's single-instance lock is one file for the whole machine:
    another tlkConverter already running (another test, a person) would make
    the program under test give way. Wait for it to finish. (Under Wine the
    lock is the prefix's own, which the tests alone use.)"""

    for path in INSTANCE_LOCKS:
        if not os.path.exists(path):
            continue

        def free():
            with open(path, "r+b") as lock:
                try:
                    fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except OSError:
                    return False
                fcntl.lockf(lock, fcntl.LOCK_UN)
                return True

        check(wait_until(free, timeout, 0.5), "another tlkConverter keeps running on this machine")


def windows_titled(title):
    found = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(title)],
                           capture_output=True, text=True)
    return [int(line) for line in found.stdout.split()]


def geometry(window):
    info = run("xwininfo", "-id", str(window))

    def field(name):
        return int(re.search(r"%s:\s+(-?\d+)" % re.escape(name), info).group(1))

    return {
        "x": field("Absolute upper-left X"),
        "y": field("Absolute upper-left Y"),
        "width": field("Width"),
        "height": field("Height"),
        "viewable": "IsViewable" in info,
    }


def screen_size():
    width, height = run("xdotool", "getdisplaygeometry").split()
    return int(width), int(height)


def icon_size(window):
    values = run("xprop", "-id", str(window), "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
    numbers = re.findall(r"\d+", values.split("=", 1)[-1][:64])
    return tuple(int(n) for n in numbers[:2])


class Picture:
    """An RGB picture of a part of the screen."""

    def __init__(self, png, width, height):
        raw = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        check(len(raw) == width * height * 3, "unexpected screenshot size")
        self.raw, self.width, self.height = raw, width, height

    def __getitem__(self, point):
        x, y = point
        at = (y * self.width + x) * 3
        return tuple(self.raw[at:at + 3])

    def bounds_where(self, area, test):
        left, top, right, bottom = area
        hits = [(x, y) for y in range(top, bottom) for x in range(left, right) if test(self[x, y])]
        if not hits:
            return None
        xs, ys = [x for x, _ in hits], [y for _, y in hits]
        return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def near(colour, expected, tolerance=1):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def take_screenshot(window_geometry, artefacts, name):
    screen_png = os.path.join(artefacts, name + "-screen.png")
    window_png = os.path.join(artefacts, name + ".png")
    run("import", "-window", "root", screen_png)
    crop = "%dx%d+%d+%d" % (window_geometry["width"], window_geometry["height"],
                            window_geometry["x"], window_geometry["y"])
    run("convert", screen_png, "-crop", crop, "+repage", window_png)
    return window_png


def painted_picture(window, artefacts, name):
    """The window as it shows once it has painted from its header rule to
    its bottom row."""

    def painted():
        shape = geometry(window)
        picture = Picture(take_screenshot(shape, artefacts, name), shape["width"], shape["height"])
        finished = picture[2, RULE_Y] == WHITE and near(picture[2, picture.height - 1], DARK_PANEL)
        return picture if finished else None

    picture = wait_until(painted, 10, 0.5)
    check(picture is not None, "the window was never painted")
    return picture


def size_limits(window):
    hints = run("xprop", "-id", str(window), "WM_NORMAL_HINTS")
    found = {}
    for kind in ("minimum", "maximum"):
        match = re.search(r"program specified %s size: (\d+) by (\d+)" % kind, hints)
        found[kind] = (int(match.group(1)), int(match.group(2))) if match else None
    return found


def check_painted_screen(picture):
    check(picture[2, 2] == BACKGROUND, "header background is %s" % (picture[2, 2],))
    check(picture[WIDTH - 1, 100] == BACKGROUND, "header background right of the logo is %s" % (picture[WIDTH - 1, 100],))

    for x in range(WIDTH):
        check(picture[x, RULE_Y] == WHITE, "the rule at y %d is %s at x %d" % (RULE_Y, picture[x, RULE_Y], x))

    check(picture[2, RULE_Y - 1] == BACKGROUND, "the rule is thicker than one row")
    check(near(picture[2, RULE_Y + 1], DARK_PANEL), "no dark panel below the rule: %s" % (picture[2, RULE_Y + 1],))
    check(near(picture[200, picture.height - 20], DARK_PANEL), "no dark panel at the bottom")

    logo = picture.bounds_where((0, 0, WIDTH, RULE_Y), lambda c: c != BACKGROUND)
    check(logo is not None and logo[0] >= 10 and logo[2] <= WIDTH - 10, "logo outside its place: %s" % (logo,))

    word = picture.bounds_where((170, 66, WIDTH, RULE_Y), lambda c: min(c) >= 240)
    check(word is not None, "the word \"converter\" is missing from the header")
    check(180 <= word[0] <= 186 and word[3] <= 95 and word[2] <= 380,
          "the word \"converter\" is not in (180, 64, 200, 30): %s" % (word,))


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client_message", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class WindowManagerStandIn:
    """Just enough of a window manager, through Xlib: it makes the window
    manager protocol's atoms exist before the program starts (the framework
    only looks them up, so on a bare X server it would not understand a close
    request), and it asks a window to close the way a window manager does for
    the title bar's close button, with a WM_PROTOCOLS client message carrying
    WM_DELETE_WINDOW. Its connection stays open, so that the X server keeps
    the atoms."""

    ATOMS = (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"WM_TAKE_FOCUS", b"_NET_WM_PING")

    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        self.display = self.x11.XOpenDisplay(None)
        check(self.display, "cannot open the display")
        self.atoms = {name: self.x11.XInternAtom(self.display, name, 0) for name in self.ATOMS}
        self.x11.XSync(self.display, 0)

    def close_window(self, window):
        event = XEvent()
        message = event.client_message
        message.type = 33  # ClientMessage
        message.send_event = 1
        message.display = self.display
        message.window = window
        message.message_type = self.atoms[b"WM_PROTOCOLS"]
        message.format = 32
        message.data[0] = self.atoms[b"WM_DELETE_WINDOW"]
        message.data[1] = 0  # CurrentTime
        check(self.x11.XSendEvent(self.display, window, 0, 0, ctypes.byref(event)) != 0, "XSendEvent failed")
        self.x11.XSync(self.display, 0)

    def disconnect(self):
        self.x11.XCloseDisplay(self.display)


def start(program, workdir, log_name):
    """Starts the program with its screen reports on, its output in a log."""
    log_path = os.path.join(workdir, log_name)
    env = dict(os.environ, TLK_SCREEN_REPORT="1")
    with open(log_path, "wb") as log:
        process = subprocess.Popen(launcher.command(program), cwd=workdir, env=env, stdout=log, stderr=subprocess.STDOUT)
    process.log_path = log_path
    return process


def program_output(process):
    with open(process.log_path, errors="replace") as log:
        return log.read()


def reported_window(process, wine):
    """The X window the program says it keeps, once it has shown it. Under
    Wine the program knows only its Windows handle, so its window is the one
    titled as it is."""
    windows = re.findall(r"^tlk-screen: window ([0-9a-f]+)$", program_output(process), re.MULTILINE)
    if not windows:
        return None
    if wine:
        titled = windows_titled(TITLE)
        return titled[-1] if titled else None
    return int(windows[-1], 16)


def main(program, artefacts):
    check("DISPLAY" in os.environ, "DISPLAY is not set: this test needs an X display (Xvfb on CI)")
    wine = launcher.under_wine(program)
    os.makedirs(artefacts, exist_ok=True)
    wait_for_no_running_instance()
    check(not windows_titled(TITLE), "a window titled %s is already on the display" % TITLE)

    screen_width, screen_height = screen_size()
    expected_height = max(MINIMUM_HEIGHT, min(DEFAULT_HEIGHT, screen_height))

    workdir = tempfile.mkdtemp(prefix="tlk-startup-")
    window_manager = WindowManagerStandIn()
    first = start(program, workdir, "first.log")

    try:
        wait_until(lambda: first.poll() is not None or reported_window(first, wine), 20)
        check(first.poll() is None, "the program ended at start-up with code %s (did another tlkConverter "
                                    "start meanwhile?)" % first.poll())
        window = reported_window(first, wine)
        check(window is not None, "the program showed no window")

        # The framework replaces the native window while it sets it up; the
        # server may not have destroyed the first one yet.
        wait_until(lambda: windows_titled(TITLE) == [window], 5)
        titled = windows_titled(TITLE)
        check(titled == [window], "expected the one window %d titled %s, found %s" % (window, TITLE, titled))
        check(geometry(window)["viewable"], "the window is not shown")

        # The window may be found before the server has applied its final size.
        wait_until(lambda: geometry(window)["width"] == WIDTH and geometry(window)["height"] == expected_height, 5)
        shape = geometry(window)
        check(shape["width"] == WIDTH, "window is %d wide" % shape["width"])
        check(shape["height"] == expected_height, "window is %d high, expected %d" % (shape["height"], expected_height))
        check(abs(shape["x"] - (screen_width - WIDTH) // 2) <= 1
              and abs(shape["y"] - (screen_height - expected_height) // 2) <= 1,
              "window is not centred: %s" % (shape,))
        check(icon_size(window) == (256, 256), "the window does not carry the application icon")

        check_painted_screen(painted_picture(window, artefacts, "tlkConverter-startup"))

        second = start(program, workdir, "second.log")
        try:
            second.wait(timeout=20)
        except subprocess.TimeoutExpired:
            second.kill()
            second.wait()
            raise Failure("a second launch kept running")
        check(second.returncode == 0, "a second launch ended with code %d" % second.returncode)
        check(windows_titled(TITLE) == [window], "a second launch opened a window")
        check(first.poll() is None, "a second launch ended the first")

        # A window manager resizes the window when the user drags its corner,
        # within the limits the window announces; on a bare X server the
        # tallest work area is the whole screen. Growing the window shows rows
        # that were never painted before.
        resized_height = expected_height + 100
        if shape["y"] + resized_height > screen_height:
            resized_height = max(MINIMUM_HEIGHT, expected_height - 100)
        run("xdotool", "windowsize", str(window), str(WIDTH), str(resized_height))
        check(wait_until(lambda: geometry(window)["height"] == resized_height, 5), "the window kept its height")
        # A Windows program keeps its limits to itself, for the resizes that
        # Windows makes; Wine announces none to the X server.
        if not wine:
            check(wait_until(lambda: size_limits(window) == {"minimum": (WIDTH, MINIMUM_HEIGHT),
                                                             "maximum": (WIDTH, screen_height)}, 5),
                  "the window announces the size limits %s" % size_limits(window))
        resized = painted_picture(window, artefacts, "tlkConverter-resized")
        check(resized.height == resized_height, "the screenshot is %d high" % resized.height)
        check_painted_screen(resized)

        window_manager.close_window(window)
        try:
            first.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after its window was asked to close")
        check(first.returncode == 0, "the program ended with code %d" % first.returncode)
        check(not windows_titled(TITLE), "a window titled %s outlived the program" % TITLE)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
        window_manager.disconnect()
        output = program_output(first)
        if output.strip():
            print("program output:\n" + output)

    print("screenshot: " + os.path.join(artefacts, "tlkConverter-startup.png"))


if __name__ == "__main__":
    try:
        main(sys.argv[1], sys.argv[2])
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
