#!/usr/bin/env python3
"""Inside the booted system (booted-system), as root: the installed helper,
started by the bus through its systemd unit, lists and ends with the
capabilities its sandbox leaves it. Root holds a TCP port and the account
"admin" a UDP port with a program in its home; the account "desktop", which
a rule of the test's allows both actions without a password, lists and ends
both through busctl. The unit's exposure as systemd-analyze rates it is
printed for the record."""

import json
import os
import shutil
import subprocess
import sys

from booted_checks import check, ended, exit_status

HERE = os.path.dirname(os.path.abspath(__file__))
HELPER = ["com.zendra.qxport.Helper", "/com/zendra/qxport/Helper", "com.zendra.qxport.Helper"]
UNIT = "qxport-helper.service"
# CAP_DAC_READ_SEARCH (2), CAP_KILL (5), CAP_SYS_PTRACE (19)
EXPECTED_CAPABILITIES = (1 << 2) | (1 << 5) | (1 << 19)
RULES = """polkit.addRule(function(action, subject) {
    if (action.id.indexOf("com.zendra.qxport.") == 0 && subject.user == "desktop")
        return polkit.Result.YES;
    return polkit.Result.NOT_HANDLED;
});
"""

def call_helper(*method_and_args):
    """A call of the account "desktop": (exit code, parsed JSON or error text)."""
    done = subprocess.run(["runuser", "-u", "desktop", "--", "busctl", "--system", "--json=short", "call"]
                          + HELPER + [str(part) for part in method_and_args], capture_output=True, text=True)
    if done.returncode != 0:
        return done.returncode, done.stderr.strip()
    return 0, json.loads(done.stdout) if done.stdout.strip() else {}


def hold(port, user=None, program=sys.executable):
    command = [program, os.path.join(HERE, "hold_ports.py"), port]
    if user:
        command = ["runuser", "-u", user, "--"] + command
    holder = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    if holder.stdout.readline().strip() != "ready":
        raise SystemExit("helper-unit: port %s could not be held" % port)
    return holder


def holding_pid(holder):
    """The pid of the process that holds the port (runuser's child, where runuser starts it)."""
    children = subprocess.run(["pgrep", "-P", str(holder.pid)], capture_output=True, text=True).stdout.split()
    return int(children[0]) if children else holder.pid


def socket_inode(pid):
    for fd in os.listdir("/proc/%d/fd" % pid):
        target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        if target.startswith("socket:["):
            return int(target[8:-1])
    return 0


def status_fields(pid):
    with open("/proc/%d/status" % pid) as status:
        return dict(line.rstrip("\n").split(":\t", 1) for line in status if ":\t" in line)


def list_and_end(protocol, port, holder, program):
    pid = holding_pid(holder)
    code, answer = call_helper("SocketHolders", "sa(qu)", protocol, 1, port, socket_inode(pid))
    check(code == 0, "%s port %d listed (%s)" % (protocol, port, answer if code else "answered"))
    if code != 0:
        return
    entries = answer["data"][0]
    path = "".join(chr(unit) for unit in entries[0][3]) if entries else ""
    check([entry[1] for entry in entries] == [pid], "the holder of %s port %d is pid %d: %s" % (protocol, port, pid, entries))
    check(path == program, "its program is %s (told: %s)" % (program, path))
    code, answer = call_helper("EndProcess", "ut", pid, entries[0][2])
    check(code == 0, "pid %d ended through the helper (%s)" % (pid, answer if code else "answered"))
    check(ended(pid), "pid %d is gone" % pid)


def main():
    with open("/etc/polkit-1/rules.d/50-qxport-booted.rules", "w") as rules:
        rules.write(RULES)
    subprocess.run(["systemctl", "restart", "polkit.service"], check=True)

    home_program = "/home/admin/bin/python3"
    os.makedirs(os.path.dirname(home_program), exist_ok=True)
    shutil.copy2(os.path.realpath(sys.executable), home_program)
    shutil.chown(os.path.dirname(home_program), "admin", "admin")
    shutil.chown(home_program, "admin", "admin")
    root_holder = hold("1024/tcp")
    admin_holder = hold("1025/udp", user="admin", program=home_program)
    try:
        code, _ = call_helper("ServedPorts")
        check(code == 0, "the helper answers")
        main_pid = int(subprocess.run(["systemctl", "show", "-P", "MainPID", UNIT],
                                      capture_output=True, text=True).stdout.strip() or 0)
        check(main_pid > 0, "the bus started the helper as %s (pid %d)" % (UNIT, main_pid))
        if main_pid > 0:
            fields = status_fields(main_pid)
            for name in ("CapBnd", "CapPrm", "CapEff"):
                check(int(fields[name], 16) == EXPECTED_CAPABILITIES, "%s is %s" % (name, fields[name]))
            check(fields["NoNewPrivs"].strip() == "1", "no new privileges")
            check(fields["Seccomp"].strip() == "2", "a system call filter")
        list_and_end("tcp", 1024, root_holder, os.path.realpath(sys.executable))
        list_and_end("udp", 1025, admin_holder, home_program)
    finally:
        for holder in (root_holder, admin_holder):
            holder.kill()
            holder.wait()
    report = subprocess.run(["systemd-analyze", "security", "--no-pager", UNIT], capture_output=True, text=True)
    print(report.stdout + report.stderr, flush=True)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
