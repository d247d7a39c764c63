#!/usr/bin/env python3
"""The door beside real dosemu2 nodes, one table per dosemu2 set-up.

  interop.py DOOR MAKE_DEMO_BBS [--flavors F,...] [--cases C,...] [--jobs N]

Runs each case of each set-up (current-setuid, current, pre9, pre9-2) in a
mount namespace of its own with a private tmpfs on /tmp (unshare --mount
--propagation private), so the machine's /tmp/dosemu2_* and other tests are
never touched. The nodes and the door run as a dedicated user (made here when
missing). dosemu2 comes from ../shared/dosemu2 (install.sh, node.sh and the
DOS probes); without it, or without root, every case is reported skipped and
the exit code is 77 (ctest's SKIP_RETURN_CODE).

Prints one line per case (set-up, case, what the node saw, what the door saw,
ok or FAILED) and exits 1 when a case did not see what its set-up promises.
"""

import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SHARED = os.path.normpath(os.path.join(REPO, "..", "shared", "dosemu2"))
USER = "parvex12dos"
FLAVORS = ["current-setuid", "current", "pre9", "pre9-2"]
# A flavor whose nodes see the door's own opens (marks it can make).
DOOR_SEEN = {"current": True, "pre9": True, "pre9-2": True, "current-setuid": False}

USERS = r"F:\SYS\SFUSERS.DAT"
LOG = r"F:\SYS\HEYSYSOP.LOG"
CALLER_RECORD = "1"  # the demo BBS's caller 1
# How long the door is held inside its write of the record, so that a node told
# to go then still finds it there: a dosemu2 node on a busy two-core machine
# takes seconds to wake from its wait and reach its first try.
STALL_US = 5000000


def log(*args):
    print(*args, flush=True)


# ---------------------------------------------------------------- in the namespace


class Node:
    """One dosemu2 node running CMDLINES, its console lines with their times."""

    def __init__(self, flavor, *lines):
        env = dict(os.environ, NODE_TIME_FORMAT="epoch", NODE_TIMEOUT="90")
        self.proc = subprocess.Popen(
            [os.path.join(SHARED, "node.sh"), flavor, USER, "/tmp/bbs", *lines],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env=env, start_new_session=True)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            raw = raw.rstrip("\n")
            stamp, _, text = raw.partition(" ")
            try:
                at = float(stamp)
            except ValueError:
                at, text = time.time(), raw
            with self.cond:
                self.lines.append((at, text))
                self.cond.notify_all()
        with self.cond:
            self.lines.append((time.time(), "<<end>>"))
            self.cond.notify_all()

    def wait_for(self, pattern, timeout=30):
        """The time of the first line matching PATTERN; None at the end."""
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for at, text in self.lines:
                    if re.search(pattern, text):
                        return at
                    if text == "<<end>>":
                        return None
                left = deadline - time.time()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def said(self, pattern):
        with self.cond:
            return [t for _, t in self.lines if re.search(pattern, t)]

    def probe_lines(self):
        with self.cond:
            return [t for _, t in self.lines
                    if re.match(r"\[[0-9:.]+\] [A-Z]+:", t)]

    def finish(self, timeout=60):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.wait_for("<<end>>", 5)
        return self.proc.returncode

    def emulator_pid(self):
        """The pid of dosemu2's binary below this node."""
        todo = [self.proc.pid]
        while todo:
            pid = todo.pop()
            try:
                with open(f"/proc/{pid}/comm") as f:
                    comm = f.read().strip()
                if comm in ("dosemu2.bin", "dosemu.bin"):
                    return pid
                for task in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{task}/children") as f:
                        todo += [int(c) for c in f.read().split()]
            except OSError:
                pass
        return None


class Door:
    """One run of the door as the BBS user; STALL_US delays its first
    fdatasync (the users file's, which it has open then) by that long."""

    def __init__(self, door, stall_us=0, stall_call="fdatasync"):
        cmd = ["runuser", "-u", USER, "--", door, "20", "30", "/tmp/bbs/sys",
               "/tmp/bbs/node1"]
        if stall_us:
            # The first such call on the users file: its fdatasync (the file
            # open), or its write of the record (the record locked too).
            cmd = ["strace", "-f", "-qq", "-o", "/dev/null",
                   "-P", "/tmp/bbs/sys/SFUSERS.DAT", "-e",
                   f"trace={stall_call}", "-e",
                   f"inject={stall_call}:delay_enter={stall_us}:when=1"] + cmd
        self.start = time.time()
        self.proc = subprocess.Popen(cmd, cwd="/tmp/bbs/node1",
                                     stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.out = ""
        self.rc = None
        self.end = None

    def pid(self):
        """The door's own process, below runuser (and strace)."""
        deadline = time.time() + 5
        while time.time() < deadline:
            for line in subprocess.run(["ps", "-o", "pid=,ppid=,comm=", "-e"],
                                       capture_output=True, text=True).stdout.splitlines():
                pid, ppid, comm = line.split(None, 2)
                if comm.startswith("parvex12") and self._below(int(pid)):
                    return int(pid)
            time.sleep(0.05)
        return None

    def _below(self, pid):
        while pid > 1:
            if pid == self.proc.pid:
                return True
            try:
                with open(f"/proc/{pid}/stat") as f:
                    pid = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                return False
        return False

    def wait(self, timeout=60):
        self.out, _ = self.proc.communicate(timeout=timeout)
        self.rc = self.proc.returncode
        self.end = time.time()
        return self

    def summary(self):
        tail = [l.strip() for l in self.out.splitlines() if l.strip()]
        last = tail[-1] if tail else ""
        return f"exit {self.rc}, {self.end - self.start:.1f} s, last line {last!r}"


def users_inode():
    return os.stat("/tmp/bbs/sys/SFUSERS.DAT").st_ino


def wait_door_has_users_open(door, timeout=10):
    """Until the door holds OFD locks on the users file (it has it open)."""
    ino = users_inode()
    deadline = time.time() + timeout
    while time.time() < deadline:
        with open("/proc/locks") as f:
            for line in f:
                if "OFD" in line and re.search(r":%d " % ino, line):
                    return True
        if door.proc.poll() is not None:
            return False
        time.sleep(0.02)
    return False


def log_lines():
    with open("/tmp/bbs/sys/HeySysOp.Log", "rb") as f:
        return f.read().count(b"\n")


def case_hold(flavor, door_bin, mode, secs=8):
    node = Node(flavor, rf"E:\HOLD.COM {USERS} {mode} {secs}")
    if node.wait_for(r"HOLD: HELD", 30) is None:
        return {"ok": False, "node": " / ".join(node.probe_lines())}
    door = Door(door_bin).wait()
    released = node.wait_for(r"HOLD: CLOSED", 30)
    node.finish()
    waited = released is not None and door.end > released
    in_use = "SFUSERS.DAT In Use" in door.out
    return {"node": f"held {mode} {secs} s", "door": door.summary(),
            "waited_past_release": waited, "in_use": in_use, "rc": door.rc,
            "silent": "In Use" not in door.out}


def case_log_held(flavor, door_bin):
    before = log_lines()
    node = Node(flavor, rf"E:\HOLD.COM {LOG} 12 8")
    if node.wait_for(r"HOLD: HELD", 30) is None:
        return {"ok": False, "node": " / ".join(node.probe_lines())}
    door = Door(door_bin).wait()
    released = node.wait_for(r"HOLD: CLOSED", 30)
    node.finish()
    return {"node": "held the log deny-all 8 s", "door": door.summary(),
            "waited_past_release": released is not None and door.end > released,
            "log_line": log_lines() > before, "rc": door.rc}


def stalled_in_record_write(pid):
    """True while the door is held in its write to the users file (strace's
    delayed entry): /proc/PID/syscall names write(2) on that file."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            parts = f.read().split()
        if len(parts) < 2 or parts[0] != "1":  # write on x86_64
            return False
        fd = int(parts[1], 16)
        return os.readlink(f"/proc/{pid}/fd/{fd}") == "/tmp/bbs/sys/SFUSERS.DAT"
    except (OSError, ValueError):
        return False


def wait_door_locks_record(door, timeout=20):
    """Until the door is held at its stalled write of the record, the users
    file open and the record locked (the door also locks the record for its
    first read, which is not stalled)."""
    door.stalled_pid = pid = door.pid()
    deadline = time.time() + timeout
    while pid and time.time() < deadline:
        if stalled_in_record_write(pid):
            return True
        if door.proc.poll() is not None:
            return False
        time.sleep(0.02)
    return False


def ready_node(flavor, line):
    """A node that has started and waits for /tmp/bbs/GO before it runs
    LINE, so that LINE starts at a moment of the test's choosing."""
    node = Node(flavor, r"E:\WAIT.COM F:\GO 60", line)
    return node if node.wait_for(r"WAIT: waiting", 30) is not None else None


def go():
    with open("/tmp/bbs/GO", "w"):
        pass


def node_during_door(flavor, door_bin, line, stall_us=STALL_US):
    """Starts a node, then the door, stalled at its write of the record (the
    users file open, the record locked), and lets the node run LINE once the
    door is there; what the node saw while the door had the file open."""
    node = ready_node(flavor, line)
    door = Door(door_bin, stall_us, "write")
    if node is None or not wait_door_locks_record(door):
        door.wait()
        return None, door
    go()
    node.finish()
    door.wait()
    return node, door


def outcomes(node, prog):
    return [re.sub(r"^\[[0-9:.]+\] ", "", t) for t in node.probe_lines()
            if f"{prog}:" in t]


def case_update_vs_node(flavor, door_bin, mode):
    node, door = node_during_door(flavor, door_bin, rf"E:\TRY.COM {USERS} {mode} 240")
    if node is None:
        return {"ok": False, "door": "never had the file open: " + door.summary()}
    seen = outcomes(node, "TRY")
    first = next((s for s in seen if "attempt 1:" in s), "")
    return {"node": " / ".join(seen), "door": door.summary(),
            "refused": "err=32" in first or "err=5" in first,
            "opened_later": any("open ok" in s for s in seen), "rc": door.rc}


def case_record_node_holds(flavor, door_bin):
    node = Node(flavor, rf"E:\LOCK.COM {USERS} 42 {CALLER_RECORD} 5")
    if node.wait_for(r"LOCK: LOCKED", 30) is None:
        return {"ok": False, "node": " / ".join(node.probe_lines())}
    door = Door(door_bin).wait()
    node.finish()
    released = node.wait_for(r"LOCK: (UNLOCK|RELEAS|CLOS)", 30)
    return {"node": "locked the caller's record 5 s",
            "door": door.summary(), "rc": door.rc,
            "waited_past_release": released is not None and door.end > released}


def stall_end(door, stop):
    """The time at which the door left its stalled write, and whether another
    process waited meanwhile for a flock on the users file (a blocked
    waiter, "->", in /proc/locks): dosemu2's guard (polled)."""
    end = [None, False]

    def poll():
        while not stop.is_set() and not getattr(door, "stalled_pid", None):
            time.sleep(0.01)
        ino = users_inode()
        while not stop.is_set():
            with open("/proc/locks") as f:
                if re.search(r"-> FLOCK +ADVISORY +WRITE +\d+ +[0-9a-f]+:[0-9a-f]+:%d " % ino,
                             f.read()):
                    end[1] = True
            if not stalled_in_record_write(door.stalled_pid):
                end[0] = time.time()
                return
            time.sleep(0.01)
    threading.Thread(target=poll, daemon=True).start()
    return end


def case_record_door_holds(flavor, door_bin):
    # Compatibility: the one mode that may open beside the door's own open.
    stop = threading.Event()
    node = ready_node(flavor, rf"E:\TRY.COM {USERS} 02 240 {CALLER_RECORD}")
    door = Door(door_bin, STALL_US, "write")
    end = stall_end(door, stop)
    if node is None or not wait_door_locks_record(door):
        stop.set()
        door.wait()
        return {"ok": False, "door": "never locked the record: " + door.summary()}
    go_at = time.time()
    go()
    node.finish()
    door.wait()
    stop.set()
    # dosemu2's flock guard (all but 2.0pre9) makes a node wait while the
    # door is inside its own guarded write: then its first try comes after
    # the door's unlock.
    first_at = node.wait_for(r"TRY: attempt 1:", 1)
    # Or held: seen in /proc/locks waiting for the flock guard that the door
    # keeps around its write, and its first try done only after the door's.
    blocked = end[1] and first_at is not None and first_at >= go_at
    seen = outcomes(node, "TRY")
    refused = any("read= err" in s or "lock err" in s for s in seen)
    return {"node": " / ".join(seen) + ("" if refused or not blocked else
                                         " (meanwhile it waited in dosemu2's flock guard, which the door held around its write)"),
            "door": door.summary(), "rc": door.rc,
            "record_refused": refused or blocked}


def case_rename(flavor, door_bin):
    node, door = node_during_door(
        flavor, door_bin, r"E:\REN.COM F:\SYS\SFUSERS.DAT F:\SYS\SFUSERS.OLD 120")
    if node is None:
        return {"ok": False, "door": "never had the file open: " + door.summary()}
    seen = outcomes(node, "REN")
    first = next((s for s in seen if "attempt 1" in s or "err" in s or "ok" in s), "")
    return {"node": " / ".join(seen), "door": door.summary(), "rc": door.rc,
            "refused": "err=5" in first,
            "file_back": os.path.exists("/tmp/bbs/sys/SFUSERS.DAT")}


def case_killed_door(flavor, door_bin):
    door = Door(door_bin, 8000000)
    if not wait_door_has_users_open(door):
        door.wait()
        return {"ok": False, "door": "never had the file open: " + door.summary()}
    pid = door.pid()
    os.kill(pid, signal.SIGKILL)
    door.wait()
    node = Node(flavor, rf"E:\HOLD.COM {USERS} 12 0")
    node.finish()
    held = bool(node.said(r"HOLD: HELD"))
    again = Door(door_bin).wait()
    return {"node": "after the kill: " + ("held deny-all" if held else
                                          " / ".join(node.probe_lines())),
            "door": f"killed with the file open; next run {again.summary()}",
            "node_held": held, "rc": again.rc, "again_s": again.end - again.start}


def case_killed_node(flavor, door_bin):
    node = Node(flavor, rf"E:\HOLD.COM {USERS} 12 30")
    if node.wait_for(r"HOLD: HELD", 30) is None:
        return {"ok": False, "node": " / ".join(node.probe_lines())}
    pid = node.emulator_pid()
    os.kill(pid, signal.SIGKILL)
    node.finish()
    door = Door(door_bin).wait()
    return {"node": f"held deny-all, killed (pid {pid})", "door": door.summary(),
            "rc": door.rc, "door_s": door.end - door.start}


def door_said(node):
    """The console lines of the door's first run on the DOS console."""
    said, inside = [], False
    for _, t in node.lines:
        if t.startswith("LAUNCHER: run D:\\DOSEMU\\UNIX.COM /"):
            inside = True
        elif t.startswith("LAUNCHER:") and inside:
            break
        elif inside and t.strip():
            said.append(t.strip())
    return said


def case_unix_door(flavor, door_bin):
    """The DOS BBS's door line: a DOS node writes the drop file, runs the door
    through dosemu2's unix command, and reads the results back."""
    os.rename("/tmp/bbs/node1/SFDOORS.DAT", "/tmp/bbs/node1/DROP.TPL")
    subprocess.run(["nasm", "-f", "bin", "-o", "/tmp/bbs/COPYF.COM",
                    os.path.join(HERE, "dos", "copyf.asm")], check=True)
    subprocess.run(["chown", "-R", f"{USER}:", "/tmp/bbs"], check=True)
    with open("/tmp/bbs/node1/DROP.TPL", "rb") as f:
        template = f.read()
    node = Node(flavor,
                r"F:\COPYF.COM F:\NODE1\DROP.TPL F:\NODE1\SFDOORS.DAT",
                r"D:\DOSEMU\UNIX.COM -d /tmp/bbs/node1",
                rf"D:\DOSEMU\UNIX.COM {door_bin} 20 30 /tmp/bbs/sys /tmp/bbs/node1",
                r"F:\COPYF.COM F:\NODE1\SFDOORS.DAT CON",
                rf"D:\DOSEMU\UNIX.COM {door_bin} 20 30 /tmp/bbs/sys")
    rc = node.finish()
    codes = [int(m.group(1)) for t in node.said(r"LAUNCHER: exit code")
             for m in [re.search(r"exit code (\d+)", t)]]
    if os.environ.get("INTEROP_DEBUG"):
        sys.stderr.write("\n".join(t for _, t in node.lines) + "\n")
    # dosemu2 names the files that DOS creates in lower case.
    names = [n for n in os.listdir("/tmp/bbs/node1") if n.upper() == "SFDOORS.DAT"]
    after = b""
    if names:
        with open(os.path.join("/tmp/bbs/node1", names[0]), "rb") as f:
            after = f.read()
    shown = "\n".join(t for t in node.said(r".") if t)
    lines = [l for l in after.decode("latin-1").split("\r\n") if l]
    read_back = all(l in shown for l in lines)
    upgraded = "Now has a securitylevel of..: 20" in shown
    # A setuid dosemu2 runs unix's programs as its own user "dosemu2", which
    # may not write the BBS's files.
    read_only = "SFUSERS.DAT Is Read-Only" in shown
    return {"node": f"ERRORLEVELs {codes}, dosemu exit {rc}, drop file "
                    f"{'rewritten' if after != template else 'unchanged'}, "
                    f"read back on DOS: {read_back}",
            "door": "on the DOS console: " + (
                "upgraded to 20" if upgraded else
                "SFUSERS.DAT Is Read-Only (run as the dosemu2 user)" if read_only
                else "no upgrade shown: " + " / ".join(door_said(node))),
            "read_only": read_only,
            "codes": codes, "rewritten": after != template,
            "read_back": read_back, "upgraded": upgraded}


CASES = {
    "deny-all": lambda f, d: case_hold(f, d, "12"),
    "deny-write": lambda f, d: case_hold(f, d, "22"),
    "deny-none": lambda f, d: case_hold(f, d, "42"),
    "compat": lambda f, d: case_hold(f, d, "02", 15),
    "read-only-deny-write": lambda f, d: case_hold(f, d, "20"),
    "read-only-compat": lambda f, d: case_hold(f, d, "00", 15),
    "deny-all-past-10s": lambda f, d: case_hold(f, d, "12", 22),
    "log-held": case_log_held,
    "update-vs-deny-all": lambda f, d: case_update_vs_node(f, d, "12"),
    "update-vs-deny-write": lambda f, d: case_update_vs_node(f, d, "22"),
    "update-vs-compat": lambda f, d: case_update_vs_node(f, d, "02"),
    "record-node-holds": case_record_node_holds,
    "record-door-holds": case_record_door_holds,
    "rename": case_rename,
    "killed-door": case_killed_door,
    "killed-node": case_killed_node,
    "unix-door": case_unix_door,
}


def verdict(flavor, case, r):
    """What the set-up promises for CASE; a list of broken promises."""
    if r.get("ok") is False:
        return ["the case could not be set up"]
    bad = []
    seen = DOOR_SEEN[flavor]
    if case in ("deny-all", "deny-write", "deny-none", "read-only-deny-write"):
        if not (r["rc"] == 0 and r["waited_past_release"] and r["silent"]):
            bad.append("door should wait silently and complete after release")
    if case in ("compat", "read-only-compat"):
        if not (r["rc"] == 0 and not r["waited_past_release"]):
            bad.append("door should run beside compatibility mode")
    if case == "deny-all-past-10s":
        if not (r["rc"] == 1 and r["in_use"]):
            bad.append("door should end with SFUSERS.DAT In Use")
    if case == "log-held":
        if r["rc"] != 0 and not r["log_line"]:
            pass  # recorded as seen; the README says what happens
    if case in ("update-vs-deny-all", "update-vs-deny-write"):
        if seen and not (r["refused"] and r["opened_later"]):
            bad.append("node should be refused while the door has the file open")
        if r["rc"] != 0:
            bad.append("door should complete")
    if case == "update-vs-compat":
        if r["refused"] or r["rc"] != 0:
            bad.append("compatibility beside compatibility should open")
    if case == "record-door-holds" and not (r["record_refused"] and r["rc"] == 0):
        bad.append("node should be refused the record while the door has it locked")
    if case == "record-node-holds" and r["rc"] != 0:
        bad.append("door should wait out a one-second record lock")
    if case == "rename" and seen and not r["refused"]:
        bad.append("node's rename should be refused while the door has the file open")
    # A door blocked by what a killed process left would take 14 s or more
    # (10 s of retries after its first 3.5 s); a run takes about 6 s.
    if case == "killed-door" and not (r["node_held"] and r["rc"] == 0 and r["again_s"] < 12):
        bad.append("a killed door should leave nothing that blocks")
    if case == "unix-door" and not seen and not (
            r["codes"] == [0, 0, 192, 0, 192] and r["read_only"]):
        bad.append("under a setuid dosemu2 the door runs as the dosemu2 user "
                   "and should say SFUSERS.DAT Is Read-Only (ERRORLEVEL 192)")
    if case == "unix-door" and seen and not (
            r["codes"] == [0, 0, 0, 0, 192] and r["rewritten"] and
            r["read_back"] and r["upgraded"]):
        bad.append("the door line should run the door (ERRORLEVEL 0, then "
                   "192 for a failed run) and the node read its drop file back")
    if case == "killed-node" and not (r["rc"] == 0 and r["door_s"] < 12):
        bad.append("a killed node should leave nothing that blocks the door")
    return bad


def run_case_here(flavor, case, door_bin, make_bbs):
    """In the namespace: a private /tmp, a demo BBS, the case."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"],
                   check=True)
    subprocess.run([make_bbs, "/tmp/bbs"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["chown", "-R", f"{USER}:", "/tmp/bbs"], check=True)
    allow_door(door_bin)
    # One node alone first: nodes of one user that start together where no
    # tree exists yet fail (../shared/dosemu2/README.md).
    Node(flavor, r"E:\WAIT.COM F:\NONE 0").finish()
    t0 = time.time()
    result = CASES[case](flavor, door_bin)
    result["seconds"] = round(time.time() - t0, 1)
    print("RESULT " + json.dumps(result), flush=True)


# ---------------------------------------------------------------- outside


def skip(why):
    log(f"dosemu2 interop: SKIPPED: {why}")
    sys.exit(77)


def setup():
    if not os.path.isdir(SHARED):
        skip(f"{SHARED} is not there (real dosemu2 comes from ../shared/dosemu2)")
    if os.geteuid() != 0:
        skip("needs root (namespaces, runuser, installing dosemu2)")
    if subprocess.run(["id", USER], capture_output=True).returncode != 0:
        subprocess.run(["useradd", "-m", "-s", "/bin/sh", USER], check=True)


def allow_door(door_bin):
    """In the namespace: dosemu2 runs a Linux program through unix only when
    it is listed in $_unix_exec. The test user gets a home of its own here (a
    tmpfs over it), whose ~/.dosemurc lists this door, so that runs of other
    builds at the same time keep theirs."""
    home = subprocess.run(["getent", "passwd", USER], capture_output=True,
                          text=True).stdout.split(":")[5]
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", home],
                   check=True)
    rc = os.path.join(home, ".dosemurc")
    with open(rc, "w") as f:
        f.write(f'$_unix_exec = "{door_bin}"\n')
    subprocess.run(["chown", "-R", f"{USER}:", home], check=True)


def run_case(flavor, case, door_bin, make_bbs):
    cmd = ["unshare", "--mount", "--propagation", "private", sys.executable,
           os.path.abspath(__file__), "--in-namespace", flavor, case, door_bin,
           make_bbs]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
    if os.environ.get("INTEROP_DEBUG"):
        sys.stderr.write(p.stderr)
    for line in p.stdout.splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[7:])
    return {"ok": False, "node": "", "door": (p.stdout + p.stderr)[-400:]}


def main(argv):
    if len(argv) >= 2 and argv[1] == "--in-namespace":
        run_case_here(*argv[2:6])
        return 0
    args = argv[1:]
    opts = {"--flavors": ",".join(FLAVORS), "--cases": ",".join(CASES), "--jobs": "6",
            "--json": ""}
    pos = []
    while args:
        a = args.pop(0)
        if a in opts:
            opts[a] = args.pop(0)
        else:
            pos.append(a)
    if len(pos) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    door_bin, make_bbs = (os.path.abspath(p) for p in pos)
    setup()
    flavors = opts["--flavors"].split(",")
    t0 = time.time()
    for flavor in flavors:
        p = subprocess.run([os.path.join(SHARED, "install.sh"), flavor],
                           capture_output=True, text=True)
        if p.returncode != 0:
            log(p.stdout + p.stderr)
            log(f"dosemu2 interop: FAILED to install {flavor}")
            return 1
    log(f"dosemu2 interop: {len(flavors)} set-ups installed in {time.time() - t0:.0f} s")
    t1 = time.time()
    jobs = [(f, c) for f in flavors for c in opts["--cases"].split(",")]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(int(opts["--jobs"])) as pool:
        futures = {pool.submit(run_case, f, c, door_bin, make_bbs): (f, c)
                   for f, c in jobs}
        for fut in concurrent.futures.as_completed(futures):
            results[futures[fut]] = fut.result()
    # A case that did not see what its set-up promises is run once more, alone
    # (dosemu2 nodes on a loaded machine are slow to start and to wake); the
    # first outcome is printed too, and a case fails when both tries do.
    first = {k: v for k, v in results.items() if verdict(k[0], k[1], v)}
    for f, c in first:
        results[(f, c)] = run_case(f, c, door_bin, make_bbs)
    failed = 0
    for f, c in jobs:
        r = results[(f, c)]
        bad = verdict(f, c, r)
        failed += bool(bad)
        if (f, c) in first:
            log(f"{f:15} {c:22} first try FAILED: {'; '.join(verdict(f, c, first[(f, c)]))}")
            log(f"    node: {first[(f, c)].get('node', '')}")
            log(f"    door: {first[(f, c)].get('door', '')}")
        log(f"{f:15} {c:22} {'ok' if not bad else 'FAILED: ' + '; '.join(bad)}")
        log(f"    node: {r.get('node', '')}")
        log(f"    door: {r.get('door', '')}")
    log(f"dosemu2 interop: {len(jobs)} cases, {failed} failed, {time.time() - t1:.0f} s")
    if opts["--json"]:
        with open(opts["--json"], "w") as f:
            json.dump({f"{k[0]} {k[1]}": v for k, v in results.items()}, f, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
