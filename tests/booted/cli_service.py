#!/usr/bin/env python3
"""Inside the booted system (booted-system), as root: the installed
qxport-cli against a holder of Quenlor's port that systemd runs as a
transient service and starts again whenever it ends. The listing names the
holder's unit, as root and, through the helper, as the account "desktop";
a close that waits names the process systemd started again, leaves it
running and exits 1; once the unit is stopped, the close exits 0."""

import json
import os
import re
import shutil
import subprocess
import sys
import time

from booted_checks import check, ended, exit_status, running

HERE = os.path.dirname(os.path.abspath(__file__))
CLI = "/usr/bin/qxport-cli"
UNIT = "qxport-cli-test-holder.service"
PORT = "16072/udp"  # Quenlor's only port
PROGRAM = os.path.realpath(sys.executable)
# How long systemd may take to start the holder on a loaded machine.
PATIENCE = 60
# Each close's own bound on its wait, as a script would give it.
WAIT = "5"
# A restart later than the close's quiet second lets the close end free,
# as it should; so many closes are tried before the restart counts as unseen.
CLOSE_TRIES = 3
RULES = """polkit.addRule(function(action, subject) {
    if (action.id == "com.zendra.qxport.list-holders" && subject.user == "desktop")
        return polkit.Result.YES;
    return polkit.Result.NOT_HANDLED;
});
"""


def cli(*args, user=None):
    command = [CLI, *args]
    if user:
        command = ["runuser", "-u", user, "--"] + command
    return subprocess.run(command, capture_output=True, text=True)


def listed(user=None):
    done = cli("list", "quenlor", "--json", user=user)
    return json.loads(done.stdout) if done.returncode == 0 else []


def main_pid():
    shown = subprocess.run(["systemctl", "show", "-P", "MainPID", UNIT], capture_output=True, text=True)
    return int(shown.stdout.strip() or 0)


def holder_row(user=None):
    """The row of the unit's process once it holds the port, or None."""
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        pid = main_pid()
        rows = listed(user)
        if pid and [row["pid"] for row in rows] == [pid]:
            return rows[0]
        time.sleep(0.1)
    return None


def check_row(row, pid, who):
    check(row is not None and row["pid"] == pid, "%s: the unit's process %d holds %s" % (who, pid, PORT))
    if row is None:
        return
    check(row["service"] == UNIT, "%s: its service is %s (told: %s)" % (who, UNIT, row["service"]))
    path = os.path.join(row["folder"], row["program"])
    check(path == PROGRAM, "%s: its program is %s (told: %s)" % (who, PROGRAM, path))


def check_table(pid):
    lines = cli("list", "quenlor").stdout.splitlines()
    headings = re.split(" {2,}", lines[0]) if lines else []
    check(len(headings) == 6 and headings[-1] == "Servis", "the table's sixth column is Servis: %s" % headings)
    cells = [re.split(" {2,}", line) for line in lines[1:]]
    check([row[2:3] + row[-1:] for row in cells] == [[str(pid), UNIT]], "its row names pid %d and %s: %s"
          % (pid, UNIT, lines[1:]))


def check_as_desktop(pid):
    with open("/etc/polkit-1/rules.d/50-qxport-booted.rules", "w") as rules:
        rules.write(RULES)
    subprocess.run(["systemctl", "restart", "polkit.service"], check=True)
    check_row(holder_row(user="desktop"), pid, "desktop, through the helper")


def close_until_restart_seen(first):
    """A close that waits while systemd starts the holder again: (its outcome, the pid it ended)."""
    ended_pid = first
    for attempt in range(1, CLOSE_TRIES + 1):
        started = time.monotonic()
        done = cli("close", "quenlor", "--yes", "--wait", WAIT)
        print("close %d: exit %d in %.1f s\n%s%s" % (attempt, done.returncode, time.monotonic() - started,
                                                     done.stdout, done.stderr), flush=True)
        if done.returncode != 0 or attempt == CLOSE_TRIES:
            return done, ended_pid
        # The restart came after the ports had stayed free for a second.
        row = holder_row()
        if row is None:
            return done, ended_pid
        ended_pid = row["pid"]


def check_close_names_restart(first):
    done, ended_pid = close_until_restart_seen(first)
    check(done.returncode == 1, "a close that waits while systemd starts the holder again exits 1")
    check(ended(ended_pid), "the listed process %d was ended" % ended_pid)
    row = holder_row()
    restarted = row["pid"] if row else 0
    check(restarted not in (0, ended_pid), "systemd started the holder again as pid %d" % restarted)
    named = "%d - %s took port 16072/UDP again (service %s)" % (restarted, os.path.basename(PROGRAM), UNIT)
    check(named in done.stderr, "the close names it: %s" % named)
    check(running(restarted), "pid %d was not ended and still runs" % restarted)


def main():
    check(shutil.which("qxport-cli") == CLI, "the package installs %s" % CLI)
    subprocess.run(["systemd-run", "--unit", UNIT, "--property", "Restart=always", "--property", "RestartSec=200ms",
                    PROGRAM, os.path.join(HERE, "hold_ports.py"), PORT], check=True)
    try:
        started = time.monotonic()
        row = holder_row()
        pid = row["pid"] if row else main_pid()
        check_row(row, pid, "root")
        if row is None:
            return exit_status()
        check_table(pid)
        check_as_desktop(pid)
        check_close_names_restart(pid)
        subprocess.run(["systemctl", "stop", UNIT], check=True)
        done = cli("close", "quenlor", "--yes", "--wait", WAIT)
        check(done.returncode == 0, "with the unit stopped, the close exits 0 (%d: %s)" % (done.returncode,
                                                                                          done.stderr.strip()))
        print("the case took %.1f s" % (time.monotonic() - started), flush=True)
    finally:
        subprocess.run(["systemctl", "stop", UNIT], capture_output=True)
        subprocess.run(["systemctl", "reset-failed", UNIT], capture_output=True)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
