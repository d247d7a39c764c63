"""What the terminal tests in Python share: reading a PNG file as a terminal
would show it, and a kitty terminal's reading of its graphics sequences."""
import base64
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
