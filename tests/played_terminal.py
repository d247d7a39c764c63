#!/usr/bin/env python3
"""Runs the door on a pseudo-terminal played by this script, as a terminal
over a slow link would answer it, and checks what the terminal got and what
is left on its input for the shell once the door has ended.

    tests/played_terminal.py BINARY MAKE_DEMO_BBS SCENARIO

The door upgrades caller 1 of a demo BBS that MAKE_DEMO_BBS makes.

Scenarios:
  late300, late600  the answers come 300 or 600 ms after the questions; keys
                    are typed at 0.3 s and at 2 s. None of the answers is left
                    for the shell, the keys are, in their order, and they were
                    never echoed.
  late1500          the answers come after the door stopped waiting for them:
                    they are dropped all the same.
  limit             a 2000x1200-pixel sixel window that says it shows sixel
                    pictures of up to 1000x1000: no picture is wider or higher.
  kitty             kitty: the picture is a PNG, well under 64 KB.
  dumb, nocolor     TERM=dumb: not one escape sequence. NO_COLOR=1: no colour
                    or blinking, the clear and the picture stay.
"""
import fcntl
import os
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

binary, make_demo_bbs, scenario = (os.path.abspath(sys.argv[1]),
                                   os.path.abspath(sys.argv[2]), sys.argv[3])
cols, rows, xpix, ypix = 100, 40, 1000, 800
term, delay, limit = "xterm", 0.0, None
keys = []  # (seconds after the start, bytes)
env_extra = {}
if scenario.startswith("late"):
    delay = int(scenario[4:]) / 1000
    keys = [(0.3, b"echo one\r"), (2.0, b"echo two\r")]
elif scenario == "limit":
    cols, rows, xpix, ypix, limit = 200, 60, 2000, 1200, (1000, 1000)
elif scenario == "kitty":
    term = "xterm-kitty"
elif scenario == "dumb":
    term = "dumb"
elif scenario == "nocolor":
    env_extra["NO_COLOR"] = "1"
else:
    sys.exit(f"played_terminal: unknown scenario {scenario}")


def fail(message):
    print(f"played_terminal {scenario}: {message}", file=sys.stderr)
    sys.exit(1)


master, slave = os.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, xpix, ypix))
env = {k: v for k, v in os.environ.items()
       if k not in ("TMUX", "STY", "TERM_PROGRAM", "LC_TERMINAL", "COLORTERM",
                    "NO_COLOR", "KITTY_WINDOW_ID")}
env.update(TERM=term, **env_extra)
bbs = tempfile.mkdtemp()
subprocess.run([make_demo_bbs, bbs], check=True, stdout=subprocess.DEVNULL)
node = os.path.join(bbs, "node1")
start = time.monotonic()
child = subprocess.Popen([binary, "20", "30", os.path.join(bbs, "sys"), node],
                         stdin=slave, stdout=slave, stderr=slave, cwd=node, env=env,
                         start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

seen = b""
asked_at = None
answered = False
while True:
    now = time.monotonic() - start
    while keys and keys[0][0] <= now:
        os.write(master, keys.pop(0)[1])
    if asked_at is not None and not answered and now >= asked_at + delay:
        answer = b""
        # In the order asked, as a terminal answers.
        for question, reply in (
                (b"\x1b[16t", b"\x1b[6;%d;%dt" % (ypix // rows, xpix // cols)),
                (b"\x1b[?2;1;0S", b"\x1b[?2;0;%d;%dS" % limit if limit else b""),
                (b"\x1b[c", b"\x1b[?63;1;2;4;6;9;15;22c"),
                (b"\x1b[5n", b"\x1b[0n")):
            if question in seen:
                answer += reply
        os.write(master, answer)
        answered = True
    ready, _, _ = select.select([master], [], [], 0.02)
    if ready:
        try:
            data = os.read(master, 65536)
        except OSError:
            data = b""
        seen += data
        if asked_at is None and b"\x1b[c" in seen:
            asked_at = time.monotonic() - start
    if child.poll() is not None and not ready:
        break
    if time.monotonic() - start > 30:
        child.kill()
        fail("the door did not end")

if child.returncode != 0:
    fail(f"exit code {child.returncode}")

# What the shell would read next: the terminal's input queue.
settings = termios.tcgetattr(slave)
settings[3] &= ~(termios.ICANON | termios.ECHO)
settings[6][termios.VMIN] = 0
settings[6][termios.VTIME] = 0
termios.tcsetattr(slave, termios.TCSANOW, settings)
left = b""
while True:
    chunk = os.read(slave, 4096)
    if not chunk:
        break
    left += chunk

if scenario.startswith("late"):
    if b"\x1b" in left or re.search(rb"63;1;2|\[0n|;\d+t", left):
        fail(f"a terminal answer is left for the shell: {left!r}")
    if scenario != "late1500" and left != b"echo one\necho two\n":
        fail(f"the typed keys are not back in their order: {left!r}")
    if b"echo one" in seen or b"echo two" in seen:
        fail("the typed keys were echoed onto the screen")
elif scenario == "limit":
    bands = [(int(w), int(h)) for w, h in
             re.findall(rb'\x1bP[^"]*"1;1;(\d+);(\d+)', seen)]
    if not bands:
        fail("no sixel picture")
    if max(w for w, _ in bands) > 1000 or sum(h for _, h in bands) > 1000:
        fail(f"a sixel picture beyond 1000x1000: {bands}")
elif scenario == "kitty":
    images = re.findall(rb"\x1b_G[^;]*;[A-Za-z0-9+/=]*\x1b\\", seen)
    payload = sum(len(i) for i in images)
    if not images or b"f=100" not in images[0]:
        fail("the picture is not a PNG")
    if payload >= 64 * 1024:
        fail(f"the picture takes {payload} bytes")
    print(f"played_terminal kitty: {payload} bytes")
elif scenario == "dumb":
    if b"\x1b" in seen:
        fail(f"escape sequences for TERM=dumb: {seen[:80]!r}")
elif scenario == "nocolor":
    picture = seen.find(b"\x1b[?1049h"), seen.find(b"\x1b[?1049l")
    outside = seen[:picture[0]] + seen[picture[1]:]
    colours = [s for s in re.findall(rb"\x1b\[([0-9;]*)m", outside) if s not in (b"", b"0")]
    if colours:
        fail(f"colour sequences with NO_COLOR: {colours[:5]}")
    if b"\x1b[2J" not in outside or b"\x1bP" not in seen:
        fail("the clear or the picture is missing")
print(f"played_terminal {scenario}: ok")
