"""What a screen reader meets in the window, read over AT-SPI as a screen
reader reads it: the window's tree of accessible objects, the focus events on
each Tab, and what Orca itself says for them.

Run inside tests/desktop/session, with the program to start in QXPORT_PROGRAM."""

import os
import socket
import subprocess
import sys
import tempfile
import unittest

import pyatspi

from accessibility_bus import application_of, descendants, end, frame_of, pump, states, wait_for

PROGRAM = os.environ["QXPORT_PROGRAM"]
HEADING = ("Programın düzgün çalışması için gerekli TCP ve UDP portları aşağıdaki "
           "uygulamalar tarafından kullanılmaktadır.")
TITLE = "Zendra Port Kontrol"
# The first application's TCP port: held by this test, so the list has a row.
HELD_PORT = 1024

# The focus on each Tab from the checked radio item, round to it again.
TAB_ROUND = [
    ("table cell", str(HELD_PORT)),
    ("push button", "Tazele"),
    ("push button", "Seçilen Programı Kapat"),
    ("push button", "Tüm Programları Kapat"),
    ("push button", "Kapat"),
    ("radio button", "Corvalis"),
]


def press(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


TAB = 0xFF09


class Window:
    """The program started with the port held, and its application on the bus."""

    def __init__(self):
        self.holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.holder.bind(("127.0.0.1", HELD_PORT))
        self.holder.listen()
        self.process = subprocess.Popen([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.app = wait_for(lambda: application_of(self.process.pid))
            self.frame = wait_for(self._active_frame) if self.app is not None else None
            if self.frame is None:
                raise AssertionError("no active frame of the window on the bus")
        except BaseException:
            self.close()
            raise

    def _active_frame(self):
        for i in range(self.app.childCount):
            child = self.app.getChildAtIndex(i)
            if child is not None and child.name == TITLE and pyatspi.STATE_ACTIVE in states(child):
                return child
        return None

    def find(self, role, name):
        return next((o for o in descendants(self.frame) if o.getRole() == role and o.name == name), None)

    def close(self):
        end(self.process)
        self.holder.close()


class FocusRecorder:
    """Each object that gained the focus: its role, its name and whether the
    frame above it was active, as told at the event."""

    def __init__(self):
        self.events = []
        pyatspi.Registry.registerEventListener(self._heard, "object:state-changed:focused")

    def _heard(self, event):
        if event.detail1 != 1:
            return
        frame = frame_of(event.source)
        self.events.append((event.source.getRoleName(), event.source.name,
                            frame is not None and pyatspi.STATE_ACTIVE in states(frame)))

    def stop(self):
        pyatspi.Registry.deregisterEventListener(self._heard, "object:state-changed:focused")


class TreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.window = Window()
        wait_for(lambda: cls.window.find(pyatspi.ROLE_TABLE_CELL, str(HELD_PORT)))

    @classmethod
    def tearDownClass(cls):
        cls.window.close()

    def test_window_is_the_one_active_frame_of_its_tree(self):
        self.assertIsNotNone(self.window.frame)
        frames = [o for o in descendants(self.window.frame) if o.getRole() == pyatspi.ROLE_FRAME]
        self.assertEqual(frames, [])

    def test_controls_have_their_roles_and_names(self):
        expected = [
            (pyatspi.ROLE_PANEL, "Uygulama"),
            (pyatspi.ROLE_RADIO_BUTTON, "Corvalis"),
            (pyatspi.ROLE_RADIO_BUTTON, "Telmora"),
            (pyatspi.ROLE_LABEL, "Program tarafından kullanılacak portlar"),
            (pyatspi.ROLE_TEXT, "Program tarafından kullanılacak portlar"),
            (pyatspi.ROLE_TREE, HEADING),
            (pyatspi.ROLE_PUSH_BUTTON, "Tazele"),
            (pyatspi.ROLE_PUSH_BUTTON, "Kapat"),
            (pyatspi.ROLE_STATUS_BAR, "Version: 1.0"),
        ]
        for role, name in expected:
            with self.subTest(name=name):
                self.assertIsNotNone(self.window.find(role, name))

    def test_nothing_that_shows_is_nameless_or_said_twice(self):
        named = {}
        for o in descendants(self.window.frame):
            role = o.getRole()
            if role in (pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER, pyatspi.ROLE_SCROLL_BAR, pyatspi.ROLE_TABLE_CELL,
                        pyatspi.ROLE_TABLE_COLUMN_HEADER):
                continue
            with self.subTest(role=o.getRoleName(), name=o.name):
                self.assertTrue(o.name)
                self.assertEqual(o.name, o.name.strip())
            named.setdefault(o.name, []).append(o.getRoleName())
        # A label names the control it stands over; any other text appears once.
        for name, roles in named.items():
            with self.subTest(name=name):
                self.assertEqual(len([r for r in roles if r != "label"]), 1, roles)

    def test_one_object_has_the_focus(self):
        focused = [(o.getRoleName(), o.name) for o in descendants(self.window.frame)
                   if pyatspi.STATE_FOCUSED in states(o)]
        self.assertEqual(focused, [("radio button", "Corvalis")])


class TabTest(unittest.TestCase):
    def setUp(self):
        self.window = Window()
        wait_for(lambda: self.window.find(pyatspi.ROLE_TABLE_CELL, str(HELD_PORT)))
        self.recorder = FocusRecorder()

    def tearDown(self):
        self.recorder.stop()
        self.window.close()

    def test_each_tab_tells_the_focused_control_inside_the_active_window(self):
        for role, name in TAB_ROUND:
            with self.subTest(name=name):
                before = len(self.recorder.events)
                press(TAB)
                wait_for(lambda: len(self.recorder.events) > before and self.recorder.events[-1][1] == name, 10)
                self.assertEqual(self.recorder.events[-1], (role, name, True), self.recorder.events[before:])
                # A list keeps the focus while its row holds it, as lists do.
                focused = [(o.getRoleName(), o.name) for o in descendants(self.window.frame)
                           if pyatspi.STATE_FOCUSED in states(o)
                           and not (o.getRole() == pyatspi.ROLE_TREE and role == "table cell")]
                self.assertEqual(focused, [(role, name)])

    def test_tab_into_the_list_selects_its_row(self):
        press(TAB)
        cell = wait_for(lambda: next((o for o in descendants(self.window.frame)
                                      if o.getRole() == pyatspi.ROLE_TABLE_CELL
                                      and pyatspi.STATE_FOCUSED in states(o)), None), 10)
        self.assertIsNotNone(cell)
        self.assertIn(pyatspi.STATE_SELECTED, states(cell))


class OrcaTest(unittest.TestCase):
    """What Orca would say, from its debug log's speech lines."""

    def test_orca_speaks_every_control_that_the_tab_reaches(self):
        window = Window()
        scratch = tempfile.TemporaryDirectory()
        log = os.path.join(scratch.name, "orca.log")
        orca = subprocess.Popen(["orca", "--replace", "--disable=speech", "--user-prefs", scratch.name,
                                 "--debug-file", log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        recorder = FocusRecorder()
        try:
            # Orca has started once it has told of the window it found.
            self.assertTrue(wait_for(lambda: os.path.exists(log) and os.path.getsize(log) > 0, 60))
            pump(3)
            for _, name in TAB_ROUND:
                press(TAB)
                wait_for(lambda: recorder.events and recorder.events[-1][1] == name, 10)
                pump(0.5)
        finally:
            recorder.stop()
            end(orca)  # its log is complete once it has ended
            window.close()
        said = [line.split("SPEECH OUTPUT: ", 1)[1] for line in open(log, errors="replace")
                if "SPEECH OUTPUT: " in line]
        after_start = said[said.index(next(line for line in said if line.startswith("'tab"))):]
        for role, name in TAB_ROUND:
            with self.subTest(name=name):
                self.assertTrue(any(name in line for line in after_start), said)
        self.assertTrue(any(line.startswith("'Zendra Port Kontrol frame") for line in said), said)
        scratch.cleanup()


if __name__ == "__main__":
    unittest.main(verbosity=2)
