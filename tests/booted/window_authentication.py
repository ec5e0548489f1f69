"""The window while the desktop's authentication dialog is up, through the
real clients: the desktop user's "Tüm Programları Kapat" over root's three
processes brings up the graphical agent's dialog. While it is up, the window
repaints what another window left over it and a screen reader reads its list;
once the person has cancelled the dialog, it does not come back for the other
rows, and root's processes still run.

Run by window-authentication in a desktop session of the account "desktop"
(desktop-session): QXPORT_HELD_PIDS names root's processes, whose ports are
1024/tcp, 1025/udp and 16060/udp, those of the first application."""

import os
import struct
import subprocess
import sys
import time
import unittest

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "screen_reader"))
from accessibility_bus import application_of, descendants, end, pump, wait_for  # noqa: E402

PROGRAM = "/usr/bin/QXPort"
TITLE = "Zendra Port Kontrol"
HELD_PIDS = [int(pid) for pid in os.environ["QXPORT_HELD_PIDS"].split()]
AGENT = os.environ.get("QXPORT_POLKIT_AGENT", "polkit-gnome")
# The agents' dialogs, by the class name their toolkit gives them.
DIALOG_CLASS = "polkit|lxpolkit"
# How long anything may take to show on a loaded machine.
PATIENCE = 60


def waited(condition):
    return wait_for(condition, PATIENCE)


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout.split()


def visible_dialogs():
    return xdotool("search", "--onlyvisible", "--classname", DIALOG_CLASS)


def geometry(window):
    values = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window))
    return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))


class Screen:
    """A picture of the whole screen, in xwd's format: a header of 32-bit
    fields, most significant byte first, the colour map, then the lines of
    pixels. Pictures are only compared, so a pixel's bytes are taken as
    they are, however many a line's length gives it."""

    def __init__(self):
        data = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, check=True).stdout
        field = lambda index: struct.unpack_from(">I", data, 4 * index)[0]
        if field(1) != 7 or field(2) != 2:  # the version, and pixels as whole values
            raise AssertionError(f"xwd gave a picture in a format this test does not read: {data[:100]}")
        self.line = field(12)
        self.pixel = self.line // field(4)
        self.pixels = data[field(0) + 12 * field(19):]

    def area(self, x, y, width, height):
        return [(self.pixels[(y + row) * self.line + self.pixel * x:][:self.pixel * width], self.pixel)
                for row in range(height)]


def settled_area(x, y, width, height):
    """The area's picture, once two pictures in a row agree."""
    first = Screen().area(x, y, width, height)
    return first if first == Screen().area(x, y, width, height) else None


def differing_pixels(picture, other):
    count = 0
    for (line, size), (other_line, _) in zip(picture, other):
        count += sum(1 for i in range(0, len(line), size) if line[i:i + size] != other_line[i:i + size])
    return count


class Scene:
    """The program started as the desktop user, its window in the screen's
    top-left corner, listing root's three processes."""

    def __init__(self):
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.process = subprocess.Popen([PROGRAM], env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.app = waited(lambda: application_of(self.process.pid))
        if self.app is None:
            raise AssertionError("the program did not appear on the accessibility bus")
        self.frame = waited(lambda: next((c for c in descendants(self.app)
                                            if c.getRole() == pyatspi.ROLE_FRAME and c.name == TITLE), None))
        self.window = waited(lambda: next(iter(xdotool("search", "--onlyvisible", "--pid", self.process.pid,
                                                         "--name", "^" + TITLE + "$")), None))
        if self.frame is None or self.window is None:
            raise AssertionError("the window did not show")
        xdotool("windowmove", "--sync", self.window, 0, 0)

    def find(self, role, name, within=None):
        return next((o for o in descendants(within or self.app) if o.getRole() == role and o.name == name), None)

    def listed_pids(self):
        """The process ids the list shows, as a screen reader reads them."""
        table = next((o for o in descendants(self.frame) if o.getRole() == pyatspi.ROLE_TREE), None)
        if table is None:  # a window that does not answer shows none
            return []
        cells = [o.name for o in descendants(table) if o.getRole() == pyatspi.ROLE_TABLE_CELL]
        return sorted(int(cells[i + 2]) for i in range(0, len(cells) - 4, 5))

    def click(self, accessible):
        """As the person clicks it: the pointer moved over it, the button pressed."""
        x, y, width, height = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdotool("mousemove", "--sync", x + width // 2, y + height // 2, "click", 1)

    def close(self):
        end(self.process)


def cancel(dialog):
    xdotool("windowactivate", "--sync", dialog)
    xdotool("key", "--clearmodifiers", "Escape")


class AuthenticationTest(unittest.TestCase):
    """One "Tüm Programları Kapat", watched from its start to its end."""

    @classmethod
    def setUpClass(cls):
        cls.facts = {}
        cls.scene = Scene()
        try:
            cls._close_all()
        finally:
            cls.scene.close()
            print(f"with {AGENT}:", cls.facts, flush=True)

    @classmethod
    def _close_all(cls):
        scene, facts = cls.scene, cls.facts
        waited(lambda: scene.listed_pids() == sorted(HELD_PIDS))
        facts["listed before"] = scene.listed_pids()
        scene.click(scene.find(pyatspi.ROLE_PUSH_BUTTON, "Tüm Programları Kapat", scene.frame))
        confirm = waited(lambda: scene.find(pyatspi.ROLE_PUSH_BUTTON, "TAMAM"))
        if confirm is None:
            raise AssertionError("the confirmation did not show")
        scene.click(confirm)
        dialog = waited(lambda: next(iter(visible_dialogs()), None))
        if dialog is None:
            raise AssertionError("the agent's dialog did not show")
        facts["appearances"] = 1
        cls._picture_the_window_under(dialog)
        started = time.monotonic()
        facts["listed during"] = scene.listed_pids()
        facts["reading seconds"] = time.monotonic() - started
        cancel(dialog)
        # The command has ended once a click on another application's item
        # takes: until then the window takes no input. A dialog that comes
        # back meanwhile is counted and cancelled.
        other = scene.find(pyatspi.ROLE_RADIO_BUTTON, "Pimsel", scene.frame)
        shown = {dialog}
        end = time.monotonic() + 120
        while time.monotonic() < end and pyatspi.STATE_CHECKED not in other.getState().getStates():
            for again in set(visible_dialogs()) - shown:
                facts["appearances"] += 1
                shown.add(again)
                cancel(again)
            if not visible_dialogs():
                scene.click(other)
            pump(0.2)
        facts["command ended"] = pyatspi.STATE_CHECKED in other.getState().getStates()

    @classmethod
    def _picture_the_window_under(cls, dialog):
        """With the dialog moved off the window: the window's picture, then
        what is left of it once another window has covered it and gone."""
        scene, facts = cls.scene, cls.facts
        x, y, width, height = geometry(scene.window)
        _, _, dialog_width, dialog_height = geometry(dialog)
        screen_width, screen_height = map(int, xdotool("getdisplaygeometry"))
        xdotool("windowmove", "--sync", dialog, screen_width - dialog_width - 10, screen_height - dialog_height - 40)
        dialog_x, dialog_y, _, _ = geometry(dialog)
        if dialog_x < x + width and dialog_y < y + height:
            raise AssertionError("the dialog could not be moved off the window")
        xdotool("windowactivate", "--sync", dialog)
        xdotool("mousemove", "--sync", screen_width - 5, 5)
        unlike = lambda picture: differing_pixels(picture, Screen().area(x, y, width, height))
        reference = waited(lambda: settled_area(x, y, width, height))
        cover = subprocess.Popen(["xlogo", "-geometry", f"{width}x{height}+{x}+{y}"])
        try:
            covering = waited(lambda: next(iter(xdotool("search", "--onlyvisible", "--classname", "^xlogo$")), None))
            if covering is None:
                raise AssertionError("the covering window did not show")
            xdotool("windowmove", "--sync", covering, x, y)
            xdotool("windowsize", "--sync", covering, width, height)
            xdotool("windowactivate", "--sync", covering)
            xdotool("windowraise", covering)
            # Its white differs from much, not all, of the window's picture.
            waited(lambda: unlike(reference) > width * height // 4)
            facts["covered pixels"] = unlike(reference)
            facts["covering window"] = geometry(covering)
        finally:
            end(cover)
        xdotool("windowactivate", "--sync", dialog)
        waited(lambda: unlike(reference) < width * height // 100)
        facts["area"] = width * height
        facts["unrepainted pixels"] = unlike(reference)

    def test_the_window_repaints_while_the_dialog_is_up(self):
        self.assertGreater(self.facts["covered pixels"], self.facts["area"] // 4, self.facts)
        self.assertLess(self.facts["unrepainted pixels"], self.facts["area"] // 100, self.facts)

    def test_a_screen_reader_reads_the_list_while_the_dialog_is_up(self):
        self.assertEqual(self.facts["listed during"], sorted(HELD_PIDS))
        self.assertLess(self.facts["reading seconds"], 10)

    def test_a_cancelled_dialog_is_not_asked_again(self):
        self.assertTrue(self.facts["command ended"])
        self.assertEqual(self.facts["appearances"], 1)

    def test_root_processes_still_run(self):
        for pid in HELD_PIDS:
            with self.subTest(pid=pid):
                # Signal 0 only asks whether the process exists: root's own
                # process answers "not permitted", a gone one "no such process".
                with self.assertRaises(PermissionError):
                    os.kill(pid, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
