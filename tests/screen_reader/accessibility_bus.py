"""What the tests that read the window over AT-SPI share: waiting on the
bus, walking an accessible tree, ending a child of the test."""

import subprocess
import time

import pyatspi
from gi.repository import GLib


def pump(seconds):
    """Lets the bus deliver events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(condition, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        pump(0.1)
    return condition()


def states(accessible):
    return set(accessible.getState().getStates())


def descendants(accessible):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield child
            yield from descendants(child)


def frame_of(accessible):
    """The first frame above an object, the one a screen reader takes for its window."""
    parent = accessible.parent
    while parent is not None and parent.getRole() != pyatspi.ROLE_FRAME:
        parent = parent.parent
    return parent


def end(process):
    """Ends a child of this test."""
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def application_of(pid):
    """The application on the bus of the process with this id, if it is there."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None
