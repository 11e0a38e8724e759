"""A desktop drag source for the end-to-end tests: a small undecorated GTK
window at a given position that offers the given files as text/uri-list when
a drag starts on it. It prints "ready" once it is on screen, "dragging" when
the toolkit has begun the drag and "ended" when the drop is over, then exits
(or exits after a time-out, so that a lost drag never hangs a test).

    drag_source.py X Y FILE...
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

SIZE = 100
GIVE_UP_AFTER_MS = 30000


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = [GLib.filename_to_uri(path, None) for path in sys.argv[3:]]

    window = Gtk.Window(type=Gtk.WindowType.TOPLEVEL)
    window.set_decorated(False)
    window.set_default_size(SIZE, SIZE)
    window.move(x, y)

    area = Gtk.EventBox()
    area.add(Gtk.Label(label="files"))
    window.add(area)

    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                         Gdk.DragAction.COPY)
    area.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))

    def finish(*_args):
        print("ended", flush=True)
        GLib.timeout_add(200, Gtk.main_quit)

    area.connect("drag-begin", lambda *_a: print("dragging", flush=True))
    area.connect("drag-end", finish)
    window.connect("map-event", lambda *_a: print("ready", flush=True))
    GLib.timeout_add(GIVE_UP_AFTER_MS, Gtk.main_quit)

    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
