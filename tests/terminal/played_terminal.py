#!/usr/bin/env python3
"""Runs the door on a pseudo-terminal played by this script, as a terminal
over a slow link would answer it, and checks what the terminal got and what
is left on its input for the shell once the door has ended.

    tests/terminal/played_terminal.py BINARY MAKE_DEMO_BBS SCENARIO [--preload SO]
                             [--title-png TITLE_PNG]

The door upgrades caller 1 of a demo BBS that MAKE_DEMO_BBS makes, in a
folder of its own that is removed at the end. --preload loads SO into the
door (tests/terminal/refuse_tiocsti.c: the system refuses to put keys back).

Scenarios:
  late300, late600  the answers come 300 or 600 ms after the questions; keys
                    are typed at 0.3 s and at 2 s. None of the answers is left
                    for the shell, the keys are, in their order, and they were
                    never echoed.
  late1500          the answers come after the door stopped waiting for them:
                    they are dropped all the same.
  slow2500          2.5 s each way: the answers come 5 s after the questions,
                    once the title is over; they are read out all the same.
  refused           keys put back are refused (--preload): keys typed before
                    the door started and during its run, "aa1bb2cc3dd4ee5",
                    all stay, in their order; the terminal is not asked.
  refused-late      keys put back are refused, the answers come late: a key
                    typed after they came stays; none of them is left.
  syncterm          SyncTERM's answers (DA1 "CTerm"): the picture in code page
                    437 blocks and the caller's name as its own bytes.
  cp437locale       LANG=en_US.CP437: code page 437 blocks and name, but none
                    of the bytes 128-159 that an 8-bit terminal takes for C1
                    controls.
  limit             a 2000x1200-pixel sixel window that says it shows sixel
                    pictures of up to 1000x1000: no picture is wider or higher.
  kitty             kitty: the picture is a PNG, well under 64 KB, which read
                    as kitty reads its chunks is the title picture (--title-png).
  dumb, nocolor     TERM=dumb: not one escape sequence. NO_COLOR=1: no colour
                    or blinking, the clear and the picture stay.
"""
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_fixture import kitty_images, png_pixels  # noqa: E402

args = sys.argv[1:]
options = {}
while len(args) > 3 and args[-2].startswith("--"):
    options[args[-2]] = os.path.abspath(args[-1])
    args = args[:-2]
binary, make_demo_bbs, scenario = os.path.abspath(args[0]), os.path.abspath(args[1]), args[2]
cols, rows, xpix, ypix = 100, 40, 1000, 800
term, delay, limit = "xterm", 0.0, None
da1 = b"\x1b[?63;1;2;4;6;9;15;22c"
answers_cell_size = True
keys = []  # (seconds after the start, bytes)
typed_ahead = b""  # waiting before the door starts
env_extra = {}
name = None  # the caller's name in the users file, when not the demo's
if scenario.startswith("late") or scenario == "slow2500":
    delay = 5.0 if scenario == "slow2500" else int(scenario[4:]) / 1000
    keys = [(0.3, b"echo one\r"), (2.0, b"echo two\r")]
elif scenario == "refused":
    typed_ahead = b"aa1"
    keys = [(0.3, b"bb2"), (2.0, b"cc3"), (3.0, b"dd4"), (4.5, b"ee5")]
elif scenario == "refused-late":
    delay = 1.5
    keys = [(4.0, b"y2")]
elif scenario in ("syncterm", "cp437locale"):
    # NüWCöM¢R in code page 437.
    name = b"N\x81WC\x94M\x9bR"
    xpix = ypix = 0  # over telnet: no pixels
    answers_cell_size = False
    if scenario == "syncterm":
        term, da1 = "ansi-bbs", b"\x1b[=67;84;101;114;109;1;316c"
    else:
        term, da1 = "xterm-256color", b"\x1b[?62;22c"
        env_extra["LANG"] = "en_US.CP437"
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
if scenario.startswith("refused"):
    if "--preload" not in options:
        sys.exit("played_terminal: this scenario needs --preload")
    preload = options["--preload"]
    # Under qemu-user the variable is the emulated program's; a build with
    # AddressSanitizer would otherwise refuse to run with it ahead of its own.
    asan = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0") if o)
    env_extra.update(LD_PRELOAD=preload, QEMU_SET_ENV=f"LD_PRELOAD={preload}",
                     ASAN_OPTIONS=asan)


def fail(message):
    print(f"played_terminal {scenario}: {message}", file=sys.stderr)
    sys.exit(1)


work = tempfile.mkdtemp(prefix="played_terminal.")
child = None
try:
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, xpix, ypix))
    env = {k: v for k, v in os.environ.items()
           if k not in ("TMUX", "STY", "TERM_PROGRAM", "LC_TERMINAL", "COLORTERM",
                        "NO_COLOR", "KITTY_WINDOW_ID", "LANG", "LC_ALL", "LC_CTYPE",
                        "LD_PRELOAD")}
    env.update({"TERM": term, "LANG": "C.UTF-8", **env_extra})
    subprocess.run([make_demo_bbs, work], check=True, stdout=subprocess.DEVNULL)
    node = os.path.join(work, "node1")
    if name is not None:
        users = os.path.join(work, "sys", "SFUSERS.DAT")
        with open(users, "rb") as f:
            data = f.read()
        at = data.find(b"\x08NEWCOMER")
        if at < 0:
            fail("the demo caller is not in the users file")
        with open(users, "wb") as f:
            f.write(data[:at + 1] + name + data[at + 9:])
    if typed_ahead:
        # Typed while the BBS had echo off, before it started the door.
        settings = termios.tcgetattr(slave)
        settings[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, settings)
        os.write(master, typed_ahead)
    start = time.monotonic()
    child = subprocess.Popen([binary, "20", "30", os.path.join(work, "sys"), node],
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
            current = (min(xpix, limit[0]), min(ypix, limit[1])) if limit else (xpix, ypix)
            for question, reply in (
                    (b"\x1b[16t", b"\x1b[6;%d;%dt" % (ypix // rows, xpix // cols)
                     if answers_cell_size else b""),
                    (b"\x1b[?2;1;0S", b"\x1b[?2;0;%d;%dS" % current if limit else b""),
                    (b"\x1b[?2;4;0S", b"\x1b[?2;0;%d;%dS" % limit if limit else b""),
                    (b"\x1b[c", da1),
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

    def no_answer_left():
        if b"\x1b" in left or re.search(rb"63;1;2|\[0n|;\d+t|67;84", left):
            fail(f"a terminal answer is left for the shell: {left!r}")

    if scenario.startswith("late") or scenario == "slow2500":
        no_answer_left()
        if scenario not in ("late1500", "slow2500") and left != b"echo one\necho two\n":
            fail(f"the typed keys are not back in their order: {left!r}")
        if b"echo one" in seen or b"echo two" in seen:
            fail("the typed keys were echoed onto the screen")
    elif scenario == "refused":
        if left != b"aa1bb2cc3dd4ee5":
            fail(f"typed keys lost: {left!r} left")
        if b"\x1b[c" in seen:
            fail("the terminal was asked with keys waiting that cannot be put back")
    elif scenario == "refused-late":
        no_answer_left()
        if left != b"y2":
            fail(f"the key typed after the answers is not left: {left!r}")
    elif scenario in ("syncterm", "cp437locale"):
        picture = seen[seen.find(b"\x1b[?1049h"):seen.find(b"\x1b[?1049l")]
        after = seen[seen.find(b"\x1b[?1049l"):]
        if b"\x1bP" in picture or not re.search(rb"[\xb0-\xb2\xdb-\xdf]", picture):
            fail("the picture is not in code page 437 blocks")
        if b"\xe2\x96" in seen or b"\xc3\xbc" in seen:
            fail("UTF-8 blocks or letters in the output")
        want = name if scenario == "syncterm" else b"N?WC?M?R"
        if b"User....: " + want not in after:
            fail(f"the name is not {want!r}: {after[:200]!r}")
    elif scenario == "limit":
        bands = [(int(w), int(h)) for w, h in
                 re.findall(rb'\x1bP[^"]*"1;1;(\d+);(\d+)', seen)]
        if not bands:
            fail("no sixel picture")
        if max(w for w, _ in bands) > 1000 or sum(h for _, h in bands) > 1000:
            fail(f"a sixel picture beyond 1000x1000: {bands}")
    elif scenario == "kitty":
        payload = sum(len(i) for i in re.findall(rb"\x1b_G[^\x1b]*\x1b\\", seen))
        images = kitty_images(seen)
        if len(images) != 1 or images[0][0].get(b"f") != b"100":
            fail(f"not one PNG picture: {[k for k, _ in images]}")
        if payload >= 64 * 1024:
            fail(f"the picture takes {payload} bytes")
        subprocess.run([options["--title-png"], f"{work}/ref.png"], check=True)
        with open(f"{work}/ref.png", "rb") as f:
            reference = png_pixels(f.read())
        try:
            shown = png_pixels(images[0][1])
        except ValueError as e:
            fail(f"kitty could not read the picture: {e}")
        if shown != reference:
            fail("the picture kitty reads is not the title picture")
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
finally:
    if child is not None and child.poll() is None:
        child.kill()
        child.wait()
    shutil.rmtree(work, ignore_errors=True)
