"""Drives the real tlkConverter on an X display the way a person would: files
are dragged onto its window from a GTK drag source over XDND, buttons are
clicked and keys pressed with xdotool, the folder chooser is a stand-in zenity
first on PATH, and the screen is read back pixel by pixel.

The Windows program (a path ending in .exe) runs under Wine, in the Wine
setup the caller's environment names (scripts/wine-env): Wine turns the XDND
drag into an OLE drop, and the folder chooser is the system's own dialog,
answered by typing the folder's path into it.

What the screen shows is also read from the program itself: with
TLK_SCREEN_REPORT set it prints a line "tlk-screen: <state>" whenever the
number of table rows changes or the conversion overlay is shown or hidden.
Every wait is for a line that came after the action that causes it, or for the
written files themselves, never for a screen state that may also hold before
the work began.

Window coordinates below are those of the main screen at its default size,
414 x 600; the window has a native title bar, so without a window manager
its client area is exactly the main screen.
"""

import os
import select
import shutil
import subprocess
import tempfile
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk  # noqa: E402

import program  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"

WIDTH, HEIGHT = 414, 600
SELECTOR = (70, 125)
CONVERT = (326 + 43, 112 + 13)
CANCEL = (157 + 50, 355 + 17)
DROP_TARGET = (207, 380)

TABLE_TOP = 143
HEADER_HEIGHT = 28
ROW_HEIGHT = 22

SCREEN_REPORT = "tlk-screen: "

# The selector's menu of thirteen rows is far larger than this; the edges of
# its shadow, separate windows, are far smaller.
MENU_AREA_AT_LEAST = 100 * 100

FORMATS = ["16 bit WAV", "24 bit WAV", "16 bit AIFF", "24 bit AIFF",
           "128kbps MP3", "192kbps MP3", "320kbps MP3",
           "128kbps OGG", "192kbps OGG", "320kbps OGG",
           "FLAC (low compression)", "FLAC (med compression)", "FLAC (high compression)"]

ZENITY_STUB = """#!/bin/sh
# Stands in for the desktop's folder chooser: logs its arguments and answers
# with the folder written into "answer" next to it, or cancels without one.
here=$(dirname "$0")
printf '%s\\n' "$*" >> "$here/calls.log"
[ -s "$here/answer" ] || exit 1
cat "$here/answer"
"""

# Stands in for the MP3 encoder: the real one, held back while a file named
# "hold-encoder" is next to it, so that a test can keep a run under way for as
# long as it needs.
LAME_STUB = """#!/bin/sh
here=$(dirname "$0")
echo started >> "$here/encoder.log"
while [ -e "$here/hold-encoder" ]; do sleep 0.05; done
exec %s "$@"
"""


def wait_until(condition, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def read_line(process, timeout):
    """The next line the process prints, or "" when none comes in time."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline().strip() if ready else ""


def xdotool(*args):
    return subprocess.run(["xdotool", *[str(a) for a in args]], check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout


class Screenshot:
    """The window's area of the screen, as the X server shows it."""

    def __init__(self, origin):
        root = Gdk.get_default_root_window()
        self.pixbuf = Gdk.pixbuf_get_from_window(root, origin[0], origin[1], WIDTH, HEIGHT)
        self.pixels = self.pixbuf.get_pixels()
        self.stride = self.pixbuf.get_rowstride()
        self.channels = self.pixbuf.get_n_channels()

    def pixel(self, x, y):
        offset = y * self.stride + x * self.channels
        return tuple(self.pixels[offset:offset + 3])

    def save(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.pixbuf.savev(path, "png", [], [])

    def overlay_shown(self):
        red, green, blue = self.pixel(CANCEL[0] - 40, CANCEL[1])
        return red > 120 and green < 80 and blue < 80

    def count_near(self, colour, area, tolerance=6):
        left, top, width, height = area
        return sum(1 for y in range(top, top + height) for x in range(left, left + width)
                   if all(abs(a - b) <= tolerance for a, b in zip(self.pixel(x, y), colour)))


CHOOSER_TITLE = "Save files to"


class Desktop:
    """One run of the application with its own stand-in chooser and home."""

    def __init__(self, app, log_name):
        if not os.environ.get("DISPLAY"):
            raise AssertionError("these tests need an X display in DISPLAY")

        self.app = app
        self.wine = program.under_wine(app)
        self.scratch = tempfile.mkdtemp(prefix="tlk-e2e-")
        self.stub_dir = os.path.join(self.scratch, "bin")
        self.home = os.path.join(self.scratch, "home")
        os.makedirs(self.stub_dir)
        os.makedirs(self.home)

        # Under Wine the chooser is the system's dialog, and the encoder the
        # lame.exe beside the program.
        if not self.wine:
            real_lame = shutil.which("lame")
            if not real_lame:
                raise AssertionError("these tests need the lame encoder")
            for name, text in (("zenity", ZENITY_STUB), ("lame", LAME_STUB % real_lame)):
                stub = os.path.join(self.stub_dir, name)
                with open(stub, "w") as f:
                    f.write(text)
                os.chmod(stub, 0o755)

        self.system_choosers_shown = []
        self.log_path = os.path.join(self.scratch, log_name + ".log")
        self.process = None
        self.window = None
        self.origin = None

    # ------------------------------------------------------------------ run
    def start(self):
        env = dict(os.environ)
        env["TLK_SCREEN_REPORT"] = "1"

        # Wine keeps its own home in its prefix.
        if not self.wine:
            env["PATH"] = self.stub_dir + os.pathsep + env.get("PATH", "")
            env["HOME"] = self.home

        # Only one instance may run per machine; another test run may still
        # be closing one, so a start that ends at once is tried again.
        deadline = time.monotonic() + 60
        while True:
            with open(self.log_path, "a") as log:
                self.process = subprocess.Popen(program.command(self.app), env=env, cwd=self.scratch,
                                                stdout=log, stderr=subprocess.STDOUT)
            window = self._reported_window(timeout=15)
            if window:
                break
            if self.process.poll() is None or time.monotonic() > deadline:
                raise AssertionError("the application showed no window")
            time.sleep(1)

        # The program reports its window once it is visible; the server may
        # still be applying its size.
        def settled_geometry():
            geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
            return geometry if (int(geometry["WIDTH"]), int(geometry["HEIGHT"])) == (WIDTH, HEIGHT) else None

        geometry = wait_until(settled_geometry, 10, "the window to be %d x %d" % (WIDTH, HEIGHT))
        self.window = window
        self.origin = (int(geometry["X"]), int(geometry["Y"]))
        wait_until(lambda: self.screenshot().pixel(5, 590) != (0, 0, 0), 10, "the first paint")

    def _reported_window(self, timeout):
        """The X window that the program says it keeps, or None if it ended first.
        Under Wine the program knows only its Windows handle, so its one
        window is found by its title."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = [state.split()[1] for state in self.screen_states() if state.startswith("window ")]
            if windows and not self.wine:
                return str(int(windows[-1], 16))
            if windows:
                titled = self._visible_windows("^tlkConverter$")
                if titled:
                    return titled[-1]
            if self.process.poll() is not None:
                return None
            time.sleep(0.05)
        return None

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def is_running(self):
        return self.process.poll() is None

    # --------------------------------------------------------------- screen
    def screenshot(self):
        return Screenshot(self.origin)

    def to_screen(self, point):
        return self.origin[0] + point[0], self.origin[1] + point[1]

    def click(self, point):
        """Clicks as a hand does. The toolkit looks again at which buttons are
        really held only when the pointer moves inside its window, and a
        pointer that jumps in from elsewhere (after a drag that another
        program ended, or a menu) may bring none of that; so the pointer
        arrives with a short move inside the window, and the button is held
        for a moment. The toolkit also reads the display's events while it
        waits for its own drawing to finish, and an event read then is
        handled only when the next one arrives: a release read that way
        waited for good (seen once in 25 cancels, the button never let go),
        and a hand's next small move hands it on. So the pointer moves a
        pixel once the button is up. (A --sync move to where the pointer
        already is would wait for good: each move goes somewhere new.)"""
        x, y = self.to_screen(point)
        xdotool("mousemove", "--sync", x + 3, y + 3)
        xdotool("mousemove", "--sync", x, y)
        time.sleep(0.1)
        xdotool("mousedown", "1")
        time.sleep(0.05)
        xdotool("mouseup", "1")
        xdotool("mousemove", "--sync", x + 1, y)

    def screen_states(self):
        """Every state the program has reported, oldest first."""
        return [line[len(SCREEN_REPORT):].strip() for line in self.log().splitlines()
                if line.startswith(SCREEN_REPORT)]

    def mark(self):
        """A point in the program's reports; waits ask for what came after it."""
        return len(self.screen_states())

    def states_since(self, mark):
        return self.screen_states()[mark:]

    def wait_for_state(self, state, since, timeout=30):
        wait_until(lambda: state in self.states_since(since), timeout, "the screen to report \"%s\"" % state)

    def shown_rows(self):
        rows = [int(state.split()[1]) for state in self.screen_states() if state.startswith("rows ")]
        return rows[-1] if rows else 0

    def wait_for_rows(self, count, timeout=20):
        """Waits until the table shows that many rows; callers ask only for a
        number that differs from what it showed before their action, or for
        one that the action cannot have changed."""
        wait_until(lambda: self.shown_rows() == count, timeout, "%d rows in the table" % count)
        return self.screenshot()

    def click_on_screen(self, x, y):
        """Clicks at a point of the screen, as click() does in the window."""
        self.click((x - self.origin[0], y - self.origin[1]))

    def answer_question(self, label, since, timeout=30):
        """Clicks the question's button with that label, once the program
        has reported the question, and where its button is, after the mark."""
        prefix = "button %s at " % label

        def reported():
            return [state[len(prefix):] for state in self.states_since(since) if state.startswith(prefix)]

        x, y = (int(value) for value in wait_until(reported, timeout, "the question's \"%s\"" % label)[-1].split(","))
        self.click_on_screen(x, y)

    def hover(self, point, seconds):
        x, y = self.to_screen(point)
        xdotool("mousemove", "--sync", x, y)
        time.sleep(seconds)

    def wait_for_overlay_drawn(self, timeout=10):
        """For screenshots: the overlay reported shown is also on the screen."""
        wait_until(lambda: self.screenshot().overlay_shown(), timeout, "the overlay to be drawn")

    # --------------------------------------------------------------- input
    def drop(self, paths, attempts=3):
        """Drags the files from a GTK window left of the application onto it.
        A drag that the toolkit never began, or whose end it never reported
        (both seen on a busy machine), is tried again: dropping the same files
        twice adds them once."""
        for _ in range(attempts):
            if self._drag(paths):
                return
        raise AssertionError("no drag was carried through in %d attempts" % attempts)

    def _drag(self, paths):
        source = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "drag_source.py"), "20", "20", *paths],
                                  stdout=subprocess.PIPE, text=True)
        try:
            assert read_line(source, 15) == "ready", "the drag source did not start"
            time.sleep(0.3)

            start = (70, 70)
            end = self.to_screen(DROP_TARGET)
            xdotool("mousemove", "--sync", *start)
            time.sleep(0.1)
            xdotool("mousedown", "1")

            # Past the toolkit's drag threshold, within the source, until it
            # says the drag has begun.
            for d in (4, 10, 20, 24, 28):
                xdotool("mousemove", start[0] + d, start[1] + d)
                time.sleep(0.06)

            if read_line(source, 5) != "dragging":
                xdotool("mouseup", "1")
                return False

            steps = [(start[0] + (end[0] - start[0]) * i // 8, start[1] + (end[1] - start[1]) * i // 8)
                     for i in range(1, 9)]
            steps += [(end[0] + 3, end[1] + 3), end]

            for x, y in steps:
                xdotool("mousemove", x, y)
                time.sleep(0.06)

            time.sleep(0.3)
            xdotool("mouseup", "1")

            if read_line(source, 10) != "ended":
                return False

            source.wait(5)
            return True
        finally:
            if source.poll() is None:
                source.kill()
                source.wait()
            source.stdout.close()

    def _visible_windows(self, title=None):
        # xdotool finds windows that meet any of the conditions unless told all.
        named = ["--all", "--name", title] if title else []
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), *named],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()

    def choose_format(self, name):
        """Opens the selector's menu, picks a row (with the keyboard, or under
        Wine the pointer), and waits until the program reports the menu
        closed with that row chosen."""
        index = FORMATS.index(name)
        xdotool("windowfocus", "--sync", self.window)
        mark = self.mark()
        self.click(SELECTOR)
        wait_until(lambda: len(self._visible_windows()) > 1, 10, "the selector's menu to open")

        # Without a window manager Wine leaves the keyboard with the main
        # window, so under Wine the row is picked with the pointer, moved
        # over the menu as a hand would: the menu takes a click only on a
        # row the pointer has been over. The menu is the window that holds
        # the rows, not one of its shadow's narrow edges, which come first.
        if self.wine:
            def menu():
                opened = [w for w in self._visible_windows() if w != self.window]
                largest = max(opened, key=self._window_area, default=None)
                return largest if largest and self._window_area(largest) >= MENU_AREA_AT_LEAST else None

            self._click_menu_row(wait_until(menu, 10, "the selector's menu to be shown"), index)
            self.wait_for_state("format %d" % index, mark, timeout=10)
            return

        for _ in range(index + 1):
            xdotool("key", "Down")
            time.sleep(0.05)
        xdotool("key", "Return")
        self.wait_for_state("format %d" % index, mark, timeout=10)

    def _click_menu_row(self, menu, index):
        geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", menu).split())
        x = int(geometry["X"]) + int(geometry["WIDTH"]) // 2
        y = int(geometry["Y"]) + int(geometry["HEIGHT"]) * (2 * index + 1) // (2 * len(FORMATS))
        for step in range(6):
            xdotool("mousemove", x + step % 2, y - 30 + step * 6)
            time.sleep(0.1)
        xdotool("mousedown", "1")
        time.sleep(0.05)
        xdotool("mouseup", "1")
        xdotool("mousemove", "--sync", x + 1, y)

    @staticmethod
    def _window_area(window):
        geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).split())
        return int(geometry["WIDTH"]) * int(geometry["HEIGHT"])

    def answer_chooser_with(self, folder):
        with open(os.path.join(self.stub_dir, "answer"), "w") as f:
            f.write(folder + "\n" if folder else "")

    def _answer_system_chooser(self, folder):
        """Waits for the system's folder dialog that the click opens, types
        the folder's path into it, or cancels it, and waits for it to close."""
        chooser = "^%s$" % CHOOSER_TITLE
        dialog = wait_until(lambda: self._visible_windows(chooser), 15, "the folder chooser")[-1]
        self.system_choosers_shown.append(CHOOSER_TITLE)
        time.sleep(0.3)
        xdotool("windowfocus", "--sync", dialog)
        if folder:
            xdotool("type", "--delay", "10", program.windows_path(folder))
            xdotool("key", "Return")
        else:
            xdotool("key", "Escape")
        wait_until(lambda: not self._visible_windows(chooser), 15, "the folder chooser to close")

    def hold_encoder(self):
        open(os.path.join(self.stub_dir, "hold-encoder"), "w").close()

    def release_encoder(self):
        os.remove(os.path.join(self.stub_dir, "hold-encoder"))

    def encoder_starts(self):
        try:
            with open(os.path.join(self.stub_dir, "encoder.log")) as f:
                return len(f.read().splitlines())
        except FileNotFoundError:
            return 0

    def chooser_calls(self):
        """The stand-in zenity's arguments, one line a call; none under Wine."""
        try:
            with open(os.path.join(self.stub_dir, "calls.log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def convert_into(self, folder):
        """Clicks "Convert", answers the folder chooser with the folder, or
        cancels it when there is none, and waits until the program has its
        answer."""
        mark = self.mark()

        if self.wine:
            self.click(CONVERT)
            self._answer_system_chooser(folder)
        else:
            self.answer_chooser_with(folder)
            calls = len(self.chooser_calls())
            self.click(CONVERT)
            wait_until(lambda: len(self.chooser_calls()) > calls, 10, "the folder chooser")

        self.wait_for_state("chooser closed", mark, timeout=15)

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()


def probe(path):
    """What ffprobe says of the first audio stream."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-count_packets",
                          "-show_entries", "stream=codec_name,channels,sample_rate,bits_per_raw_sample,"
                          "bits_per_sample,bit_rate,duration,sample_fmt",
                          "-of", "default=noprint_wrappers=1", path],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return dict(line.split("=", 1) for line in out.split())


def decoded_duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                          "-of", "default=noprint_wrappers=1:nokey=1", path],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return float(out)


def sox_frames(path):
    return int(subprocess.run(["soxi", "-s", path], check=True, stdout=subprocess.PIPE, text=True).stdout)


def sox_raw(path, channels=None):
    """The decoded samples as raw signed integers at the file's own depth."""
    args = ["sox", "-V1", path, "-t", "raw", "-e", "signed-integer", "-"]
    if channels:
        args += ["channels", str(channels)]
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


def sox_make(path, *effects, rate=44100, channels=2, bits=16, seconds=1.0):
    subprocess.run(["sox", "-V1", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits), path,
                    "synth", str(seconds), *effects], check=True)
    return path


def listing(folder):
    return sorted(os.listdir(folder))


def partial_outputs(folder):
    """Temporary outputs anywhere below the folder."""
    return [name for _, _, names in os.walk(folder) for name in names
            if name.startswith(".") and name.endswith(".part")]


def wait_for_outputs(folder, names, timeout=120):
    """Waits until every named output (a path relative to the folder) is
    there and no temporary file is left beside them: the end of a run as its
    files show it."""
    def complete():
        return all(os.path.isfile(os.path.join(folder, name)) for name in names) and not partial_outputs(folder)

    wait_until(complete, timeout, "the outputs %s in %s" % (", ".join(names), folder))
