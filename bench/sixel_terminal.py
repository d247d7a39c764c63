#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of COLS x ROWS cells and XPIX x YPIX
pixels that answers the sixel question (DA1), the cell-size question and the
device status report as a sixel terminal does, with a sixel size limit that
the window never reaches, and prints whether sixels came back.

    bench/sixel_terminal.py COLS ROWS XPIX YPIX DIR COMMAND...
"""
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios

cols, rows, xpix, ypix = (int(a) for a in sys.argv[1:5])
cwd, command = sys.argv[5], sys.argv[6:]
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, xpix, ypix))
env = dict(os.environ, TERM="xterm")
env.pop("TMUX", None)
env.pop("STY", None)
child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, cwd=cwd,
                         env=env, start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
os.close(slave)
seen, answered = b"", False
while True:
    ready, _, _ = select.select([master], [], [], 10)
    if not ready:
        break
    try:
        data = os.read(master, 65536)
    except OSError:
        break
    if not data:
        break
    seen += data
    if not answered and b"\x1b[c" in seen:
        os.write(master, b"\x1b[6;%d;%dt\x1b[?2;0;4096;4096S\x1b[?62;4;22c\x1b[0n"
                 % (ypix // rows, xpix // cols))
        answered = True
child.wait()
print("sixels" if b"\x1bP" in seen else "no sixels", end="")
