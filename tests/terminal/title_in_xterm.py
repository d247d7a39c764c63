#!/usr/bin/env python3
"""Runs the door in a real xterm with sixel graphics under an Xvfb of its own,
as a sysop sees it, and checks the screen from screenshots:

- during the title, the picture at its place: the share of sampled pixels
  that show the reference picture's colour there (title_png's picture, at the
  scale the door picks) is at least 99 %;
- after the run, the console lines in their colours, nothing of the picture,
  nothing of a terminal answer left for the shell, the terminal settings as
  before, exit code 0.

    tests/terminal/title_in_xterm.py PARVEX12 MAKE_DEMO_BBS TITLE_PNG COLSxROWS
                            [--telnet] [--font 6x13] [--resize-to COLSxROWS]
                            [--out OUT_DIR]

--telnet runs the door behind a telnet server of the test's own on the
loopback, with Debian's telnet client in xterm: the window's size reaches the
door in cells only, as over any telnet link. --font 6x13 takes xterm's
default font instead of the 10x20 one. --resize-to resizes the window
(xdotool) once the picture shows, and checks it again for the new size
(during.png, resized.png). OUT_DIR, when given, keeps the two
screenshots (during.png, after.png).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_fixture import TelnetServer  # noqa: E402

binary, make_demo_bbs, title_png = (os.path.abspath(a) for a in sys.argv[1:4])
cols, rows = (int(n) for n in sys.argv[4].split("x"))
options = sys.argv[5:]
telnet = "--telnet" in options
out_dir = (os.path.abspath(options[options.index("--out") + 1])
           if "--out" in options else None)
resize_to = (tuple(int(n) for n in options[options.index("--resize-to") + 1].split("x"))
             if "--resize-to" in options else None)
small_font = "--font" in options and options[options.index("--font") + 1] == "6x13"
BORDER = 2  # xterm's inner border
if small_font:
    CELL_W, CELL_H = 6, 13
    FONT = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"
else:
    CELL_W, CELL_H = 10, 20
    FONT = "-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1"
LIMIT = 1000  # xterm's default largest sixel picture, which it reports
most_cols, most_rows = max(cols, resize_to[0]) if resize_to else cols, max(rows, resize_to[1]) if resize_to else rows
SCREEN_W, SCREEN_H = (most_cols * CELL_W + 2 * BORDER + 16,
                      most_rows * CELL_H + 2 * BORDER + 16)
NAME = (f"{cols}x{rows}" + (" over telnet" if telnet else "")
        + (f", resized to {resize_to[0]}x{resize_to[1]}" if resize_to else ""))
# The sixteen colours as the door sends them in a sixel picture: in whole
# percent, which xterm turns back into 0-255.
PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


def fail(message):
    print(f"title_in_xterm {NAME}: {message}", file=sys.stderr)
    sys.exit(1)


work = tempfile.mkdtemp(prefix="title_in_xterm.")
procs = []
server = None


def cleanup():
    if server is not None and server.process is not None:
        procs.append(server.process)
    for p in reversed(procs):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
    if server is not None:
        server.close()
    shutil.rmtree(work, ignore_errors=True)


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return False


try:
    # The reference picture, as raw RGB.
    subprocess.run([title_png, f"{work}/ref.png"], check=True)
    reference = subprocess.run(["convert", f"{work}/ref.png", "-depth", "8", "rgb:-"],
                               check=True, capture_output=True).stdout
    if len(reference) != 640 * 480 * 3:
        fail("the reference picture is not 640x480")

    # An X server of our own: -displayfd says which display it took, once ready.
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                             f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd], stderr=subprocess.DEVNULL)
    procs.append(xvfb)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = ":" + f.readline().strip()
    if display == ":":
        fail("Xvfb did not start")

    subprocess.run([make_demo_bbs, f"{work}/bbs"], check=True, stdout=subprocess.DEVNULL)
    with open(f"{work}/inner.sh", "w") as f:
        f.write(f"""cd '{work}/bbs/node1'
stty -g > '{work}/before'
touch '{work}/started'
'{binary}' 20 30 '{work}/bbs/sys' '{work}/bbs/node1'
echo $? > '{work}/exit'
# What the shell would read next: the terminal's input queue.
stty -icanon min 0 time 3
dd bs=4096 count=1 of='{work}/left' 2>/dev/null
stty "$(cat '{work}/before')"
stty -g > '{work}/after'
touch '{work}/done'
sleep 60
""")
    env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for name in ("TMUX", "STY", "TERM_PROGRAM", "LC_TERMINAL", "COLORTERM", "NO_COLOR"):
        env.pop(name, None)
    inner = ["bash", "--norc", "--noprofile", f"{work}/inner.sh"]
    if telnet:
        server = TelnetServer()
        client = ["telnet", "127.0.0.1", str(server.port)]
    xterm = subprocess.Popen(
        ["xterm", "-fn", FONT, "-geometry", f"{cols}x{rows}+0+0", "-ti", "vt340",
         "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 256",
         "-e", *(client if telnet else inner)],
        env=env, stderr=subprocess.DEVNULL)
    procs.append(xterm)
    if telnet:
        # The door's environment as a BBS behind telnetd gives it.
        door_env = {k: v for k, v in env.items() if k != "DISPLAY"}
        door_env["TERM"] = "xterm"
        if server.serve(inner, door_env, work) is None:
            fail("the telnet client did not connect and give its window's size")
        if server.size != (cols, rows):
            fail(f"the telnet client gave the size {server.size}")
    if not wait_for(f"{work}/started", 20):
        fail("xterm did not start the door")

    def screenshot(name):
        path = f"{work}/{name}.rgb"
        subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8",
                        f"rgb:{path}"], check=True)
        with open(path, "rb") as f:
            return f.read()

    def keep(shot, name):
        if out_dir:
            os.makedirs(out_dir, exist_ok=True)
            subprocess.run(["convert", "-size", f"{SCREEN_W}x{SCREEN_H}", "-depth", "8",
                            f"rgb:{work}/{name}.rgb", f"{out_dir}/{name}.png"], check=True)

    def close(rgb, want, slack=8):
        return all(abs(a - b) <= slack for a, b in zip(rgb, want))

    def pixel(shot, x, y):
        at = (y * SCREEN_W + x) * 3
        return shot[at], shot[at + 1], shot[at + 2]

    def place(cols, rows):
        """Where the door puts the picture: scaled by a whole factor within
        the window (the last two rows free) and within xterm's sixel limit,
        or made smaller to fit; centred on whole cells."""
        room_w = min(cols * CELL_W, LIMIT)
        room_h = min((rows - 2) * CELL_H, LIMIT)
        scale = min(room_w // 640, room_h // 480)
        if scale >= 1:
            out_w, out_h = 640 * scale, 480 * scale
        elif room_w * 480 < room_h * 640:
            out_w, out_h = room_w, room_w * 480 // 640
        else:
            out_w, out_h = room_h * 640 // 480, room_h
        cells_w = -(-out_w // CELL_W)
        cells_h = -(-out_h // CELL_H)
        x0 = BORDER + max((cols - cells_w) // 2, 0) * CELL_W
        y0 = BORDER + max((rows - 2 - cells_h) // 2, 0) * CELL_H
        return out_w, out_h, x0, y0

    def match(shot, placement):
        out_w, out_h, x0, y0 = placement
        best = 0.0
        for dx in range(-2, 3):
            for dy in range(-2, 3):
                hits = total = 0
                for y in range(3, out_h, 7):
                    for x in range(3, out_w, 7):
                        at = ((y * 480 // out_h) * 640 + x * 640 // out_w) * 3
                        want = reference[at], reference[at + 1], reference[at + 2]
                        total += 1
                        hits += close(pixel(shot, x0 + dx + x, y0 + dy + y), want)
                best = max(best, hits / total)
        return best

    def shows_picture(placement, name):
        """Screenshots during the three seconds, until one shows the picture
        at `placement`."""
        best = 0.0
        while not os.path.exists(f"{work}/exit"):
            shot = screenshot(name)
            share = match(shot, placement)
            if share > best:
                best = share
                keep(shot, name)
            if best >= 0.99:
                break
        return best

    placement = place(cols, rows)
    best = shows_picture(placement, "during")
    if best < 0.99:
        fail(f"the picture never showed: at best {best:.1%} of the sampled pixels")
    if resize_to:
        # The window dragged to a new size: the picture again, for that size.
        ids = subprocess.run(["xdotool", "search", "--class", "xterm"], env=env,
                             capture_output=True, text=True).stdout.split()
        if not ids:
            fail("the xterm window was not found")
        new_cols, new_rows = resize_to
        subprocess.run(["xdotool", "windowsize", ids[0], str(new_cols * CELL_W + 2 * BORDER),
                        str(new_rows * CELL_H + 2 * BORDER)], env=env, check=True)
        resized = shows_picture(place(new_cols, new_rows), "resized")
        if resized < 0.99:
            fail(f"after the resize to {new_cols}x{new_rows} the picture never showed "
                 f"for that size: at best {resized:.1%}")
        cols, rows = new_cols, new_rows
        placement = place(cols, rows)
    out_w, out_h = placement[:2]

    if not wait_for(f"{work}/done", 30):
        fail("the run did not end")
    time.sleep(0.3)  # the last lines drawn
    shot = screenshot("after")
    keep(shot, "after")
    with open(f"{work}/exit") as f:
        code = f.read().strip()
    if code != "0":
        fail(f"exit code {code}")
    with open(f"{work}/left", "rb") as f:
        left = f.read()
    if left:
        fail(f"left for the shell: {left!r}")
    with open(f"{work}/before") as f, open(f"{work}/after") as g:
        if f.read() != g.read():
            fail("the terminal settings are not as before")
    # xterm's own colours for the console's lines in the default colour
    # (black on xterm's white) and in green (32); none of the hatch red.
    area = [pixel(shot, x, y) for y in range(0, rows * CELL_H, 2) for x in range(0, cols * CELL_W, 2)]
    black = sum(p == (0, 0, 0) for p in area)
    green = sum(p == (0, 205, 0) for p in area)
    yellow = sum(p == (255, 255, 0) for p in area)
    hatch = sum(close(p, (170, 0, 0), 6) for p in area)
    if black < 50 or green < 50:
        fail(f"the console lines are not in their colours: {black} black, {green} green")
    # The blinking yellow line, readable: xterm (whose children have
    # XTERM_VERSION) gets it without blinking, which it would leave blank.
    # Over telnet the door cannot tell xterm from other terminals.
    if not telnet and yellow < 50:
        fail(f"the blinking yellow line is blank ({yellow} yellow pixels sampled)")
    if hatch:
        fail(f"{hatch} pixels of the picture left on the screen")
    print(f"title_in_xterm {NAME}: {best:.1%} of the picture ({out_w}x{out_h}), then the console "
          f"lines ({black} black, {green} green, {yellow} yellow pixels sampled), nothing left for the shell")
finally:
    cleanup()
