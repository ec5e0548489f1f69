"""What the cases run inside the booted system share: checks that are
printed as they are made and counted for the exit status, and the state of
a process."""

import time

failures = []


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def exit_status():
    return 1 if failures else 0


def running(pid):
    """Whether the process is there and not a zombie that its parent has not reaped yet."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def ended(pid, timeout=10):
    """Whether the process is gone within the timeout."""
    deadline = time.monotonic() + timeout
    while running(pid):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)
    return True
