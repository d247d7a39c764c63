"""What the terminal tests in Python share: reading a PNG file as a terminal
would show it, and a kitty terminal's reading of its graphics sequences."""
import base64
import os
import re
import struct
import zlib


def png_pixels(data):
    """The pixels of PNG file bytes `data` as (width, height, [(r, g, b)...]),
    row by row: 8-bit RGB or indexed colour of 1, 2, 4 or 8 bits, not
    interlaced. Raises ValueError for anything a decoder would refuse."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at, idat, palette, header = 8, b"", None, None
    while at < len(data):
        if at + 8 > len(data):
            raise ValueError("a chunk cut off")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            raise ValueError("a chunk cut off")
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None:
        raise ValueError("no header")
    width, height, depth, colour, _, _, interlace = header
    if interlace or colour not in (2, 3) or (colour == 2 and depth != 8):
        raise ValueError("a PNG kind this reader does not take")
    channels = 3 if colour == 2 else 1
    bits = depth * channels
    stride = (width * bits + 7) // 8
    step = max(1, bits // 8)
    raw = zlib.decompress(idat)
    if len(raw) != height * (stride + 1):
        raise ValueError("the image data has the wrong size")
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = prior[i]
            c = prior[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            elif kind != 0:
                raise ValueError("bad filter type")
        rows.append(bytes(line))
        prior = line
    pixels = []
    for line in rows:
        if colour == 2:
            pixels += [tuple(line[i:i + 3]) for i in range(0, 3 * width, 3)]
        else:
            per = 8 // depth
            for x in range(width):
                index = (line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)
                if palette is None or index >= len(palette):
                    raise ValueError("an index beyond the palette")
                pixels.append(palette[index])
    return width, height, pixels


def kitty_images(output):
    """The images a kitty terminal takes from `output`: the payload of each
    graphics command joined with the chunks that follow it while its m=1 says
    more is coming, base64-decoded; with the first chunk's keys."""
    images, keys, payload = [], None, ""
    for control, data in re.findall(rb"\x1b_G([^;\x1b]*);?([A-Za-z0-9+/=]*)\x1b\\", output):
        fields = dict(f.split(b"=", 1) for f in control.split(b",") if b"=" in f)
        if keys is None:
            keys, payload = fields, ""
        payload += data.decode()
        if fields.get(b"m", b"0") != b"1":
            images.append((keys, base64.b64decode(payload)))
            keys = None
    return images


class TelnetServer:
    """A telnet server on the loopback for one caller, as a BBS is one: it
    asks the client for binary mode, its echo and the window's size (NAWS),
    and once that size has come runs `command` on a pseudo-terminal of that
    many cells and no pixels, as telnetd does, passing bytes both ways until
    the command's terminal closes. A later NAWS resizes the terminal."""

    IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
    BINARY, ECHO, SGA, NAWS = 0, 1, 3, 31

    def __init__(self):
        import socket
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.process = None
        self.size = None
        self.master = None

    def serve(self, command, env, cwd, timeout=20):
        """Waits for the client and its window size, then starts `command`;
        returns the started process (or None when no client came)."""
        import fcntl
        import select
        import struct
        import subprocess
        import termios
        import threading
        import time
        self.listener.settimeout(timeout)
        try:
            self.conn, _ = self.listener.accept()
        except OSError:
            return None
        I = self.IAC
        self.conn.sendall(bytes([I, self.WILL, self.ECHO, I, self.WILL, self.SGA,
                                 I, self.WILL, self.BINARY, I, self.DO, self.BINARY,
                                 I, self.DO, self.SGA, I, self.DO, self.NAWS]))
        self.pending = b""
        deadline = time.monotonic() + timeout
        while self.size is None and time.monotonic() < deadline:
            ready, _, _ = select.select([self.conn], [], [], 0.1)
            if ready:
                data = self.conn.recv(4096)
                if not data:
                    return None
                self.take_from_client(data)
        if self.size is None:
            return None
        master, slave = os.openpty()
        self.master = master
        cols, rows = self.size
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.process = subprocess.Popen(
            command, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.relay = threading.Thread(target=self.pass_bytes, daemon=True)
        self.relay.start()
        return self.process

    def take_from_client(self, data):
        """Client bytes: commands taken out (NAWS applied), the rest to the
        terminal's input."""
        import fcntl
        import struct
        import termios
        data = self.pending + data
        self.pending = b""
        keys = bytearray()
        i = 0
        while i < len(data):
            b = data[i]
            if b != self.IAC:
                keys.append(b)
                i += 1
                continue
            if i + 1 >= len(data):
                self.pending = data[i:]
                break
            command = data[i + 1]
            if command == self.IAC:
                keys.append(self.IAC)
                i += 2
            elif command in (self.WILL, self.WONT, self.DO, self.DONT):
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    break
                i += 3
            elif command == self.SB:
                end = data.find(bytes([self.IAC, self.SE]), i)
                if end < 0:
                    self.pending = data[i:]
                    break
                body = data[i + 2:end].replace(b"\xff\xff", b"\xff")
                if body[:1] == bytes([self.NAWS]) and len(body) == 5:
                    cols, rows = struct.unpack(">HH", body[1:5])
                    self.size = (cols, rows)
                    if self.master is not None:
                        fcntl.ioctl(self.master, termios.TIOCSWINSZ,
                                    struct.pack("HHHH", rows, cols, 0, 0))
                i = end + 2
            else:
                i += 2
        if keys and self.master is not None:
            os.write(self.master, bytes(keys))

    def pass_bytes(self):
        import select
        while True:
            ready, _, _ = select.select([self.conn, self.master], [], [], 0.5)
            try:
                if self.master in ready:
                    data = os.read(self.master, 65536)
                    if not data:
                        break
                    self.conn.sendall(data.replace(b"\xff", b"\xff\xff"))
                if self.conn in ready:
                    data = self.conn.recv(65536)
                    if not data:
                        break
                    self.take_from_client(data)
            except OSError:
                break

    def close(self):
        for f in (getattr(self, "conn", None), self.listener):
            if f is not None:
                f.close()
        if self.master is not None:
            try:
                os.close(self.master)
            except OSError:
                pass


# The PC's sixteen colours, and the ANSI colour number of each (blue and red,
# cyan and brown change places).
PC_PALETTE = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0),
              (170, 0, 170), (170, 85, 0), (170, 170, 170), (85, 85, 85),
              (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
              (255, 85, 255), (255, 255, 85), (255, 255, 255)]
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]


def screen_cells(capture):
    """The cells of a tmux `capture-pane -e -p` text as rows of
    (glyph, foreground, background), the colours as PC colour numbers (None
    for the terminal's default)."""
    def pc_of_ansi(n):
        return ANSI_OF_PC.index(n & 7) + (8 if n >= 8 else 0)

    def nearest(rgb):
        return min(range(16), key=lambda c: sum((a - b) ** 2 for a, b in zip(PC_PALETTE[c], rgb)))

    fg = bg = None
    rows = []
    for line in capture.split("\n"):
        row, i = [], 0
        while i < len(line):
            m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
            if not m:
                row.append((line[i], fg, bg))
                i += 1
                continue
            i += m.end()
            params = [int(p) if p else 0 for p in m.group(1).split(";")]
            j = 0
            while j < len(params):
                p = params[j]
                if p == 0:
                    fg = bg = None
                elif 30 <= p <= 37 or 90 <= p <= 97:
                    fg = pc_of_ansi(p % 10 + (8 if p >= 90 else 0))
                elif 40 <= p <= 47 or 100 <= p <= 107:
                    bg = pc_of_ansi(p % 10 + (8 if p >= 100 else 0))
                elif p == 39:
                    fg = None
                elif p == 49:
                    bg = None
                elif p in (38, 48) and j + 2 < len(params) and params[j + 1] == 5:
                    colour = pc_of_ansi(params[j + 2]) if params[j + 2] < 16 else None
                    fg, bg = (colour, bg) if p == 38 else (fg, colour)
                    j += 2
                elif p in (38, 48) and j + 4 < len(params) and params[j + 1] == 2:
                    colour = nearest(params[j + 2:j + 5])
                    fg, bg = (colour, bg) if p == 38 else (fg, colour)
                    j += 4
                j += 1
        rows.append(row)
    return rows
