"""Files for run_memory.sh, each checked after it is made (or when it is
already there): a file that is not what was asked ends the script with an
error, never a figure for another file.

    memory_files.py pages PATH PAGES SIDE   multi-page RGB TIFF, deflate
    memory_files.py strip PATH SIDE         RGBA TIFF in one strip, deflate
    memory_files.py sides PATH SIDE         grey TIFF in one strip whose ImageWidth
                                            and ImageLength come twice: SIDE, then 1
    memory_files.py gif PATH SIDE           1 x 1 logical screen, SIDE^2 frame
    memory_files.py mng PATH SIDE           1 x 1 MHDR around a SIDE^2 grey PNG
    memory_files.py tga PATH SIDE           run-length RGBA TGA
    memory_files.py j2k PATH                255 x 257 code stream in 1 x 1 tiles
    memory_files.py png16 PATH SIDE         16-bit RGB PNG with tRNS
    memory_files.py palette PATH SIDE COLUMNS
                                            grey JP2 whose palette box has COLUMNS columns
    memory_files.py precincts PATH SIDE IN_TILE
                                            3-component code stream with precincts of 2 x 2,
                                            its COD in the main header (0) or a tile-part (1)
    memory_files.py brush PATH SIDE         WMF with a DIB pattern brush saying SIDE^2
    memory_files.py frames PATH FRAMES      GIF of FRAMES frames of 1 x 1
    memory_files.py app1 PATH SEGMENTS      a small JPEG (cjpeg) behind SEGMENTS full APP1 segments
    memory_files.py scans PATH SIDE SCANS   progressive grey JPEG of SIDE x (SIDE * 10000 / 16384)
                                            (cjpeg), its last scan repeated to SCANS scans
    memory_files.py ppm - SIDE              grey ramp rows on standard output
    memory_files.py check-jpeg PATH SIDE SCANS
"""
import os
import struct
import sys
import zlib


def fail(message):
    sys.stderr.write("memory_files.py: %s\n" % message)
    sys.exit(1)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def deflated_rows(row, count):
    z = zlib.compressobj(9)
    return b"".join(z.compress(row) for _ in range(count)) + z.flush()


def png_chunks(side, depth, colour, before_data=b""):
    channels = {0: 1, 2: 3, 6: 4}[colour]
    row = b"\0" * (1 + side * channels * depth // 8)
    ihdr = struct.pack(">IIBBBBB", side, side, depth, colour, 0, 0, 0)
    return (chunk(b"IHDR", ihdr) + before_data + chunk(b"IDAT", deflated_rows(row, side)) +
            chunk(b"IEND", b""))


def write(path, data):
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# --- TIFF ---

def make_pages(path, pages, side):
    rows_per_strip = 16
    out = bytearray(b"II*\0" + struct.pack("<I", 0))
    previous_link = 4
    for page in range(pages):
        row = bytes([(page + 1) * 15 % 256, 0x66, 0x99]) * side
        strips = []
        for top in range(0, side, rows_per_strip):
            rows = min(rows_per_strip, side - top)
            data = zlib.compress(row * rows, 6)
            strips.append((len(out), len(data)))
            out += data
            if len(out) % 2:
                out += b"\0"
        offsets_at = len(out)
        out += b"".join(struct.pack("<I", o) for o, _ in strips)
        counts_at = len(out)
        out += b"".join(struct.pack("<I", n) for _, n in strips)
        bits_at = len(out)
        out += struct.pack("<HHH", 8, 8, 8)
        entries = [
            (256, 4, 1, side), (257, 4, 1, side), (258, 3, 3, bits_at), (259, 3, 1, 8),
            (262, 3, 1, 2), (273, 4, len(strips), offsets_at), (277, 3, 1, 3),
            (278, 4, 1, rows_per_strip), (279, 4, len(strips), counts_at), (284, 3, 1, 1),
        ]
        ifd_at = len(out)
        struct.pack_into("<I", out, previous_link, ifd_at)
        out += struct.pack("<H", len(entries))
        for tag, kind, count, value in entries:
            packed = struct.pack("<H", value) + b"\0\0" if kind == 3 and count == 1 else \
                struct.pack("<I", value)
            out += struct.pack("<HHI", tag, kind, count) + packed
        previous_link = len(out)
        out += struct.pack("<I", 0)
    write(path, bytes(out))


def check_pages(path, pages, side):
    data = read(path)
    if data[:4] != b"II*\0":
        return "not a little-endian TIFF"
    sizes = []
    ifd = struct.unpack_from("<I", data, 4)[0]
    while ifd and len(sizes) <= pages:
        count = struct.unpack_from("<H", data, ifd)[0]
        tags = {}
        for k in range(count):
            tag, kind, _, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * k)
            tags[tag] = value & 0xFFFF if kind == 3 else value
        sizes.append((tags.get(256), tags.get(257)))
        ifd = struct.unpack_from("<I", data, ifd + 2 + 12 * count)[0]
    if sizes != [(side, side)] * pages:
        return "%d pages of %s, not %d of %d x %d" % (len(sizes), sorted(set(sizes)), pages, side,
                                                       side)
    return None


def make_strip(path, side, spp=4, repeated=False):
    row = bytes([0x40, 0x80, 0xC0, 0xFF][:spp]) * side
    data = deflated_rows(row, side)
    out = bytearray(b"II*\0" + struct.pack("<I", 0))
    out += data
    if len(out) % 2:
        out += b"\0"
    bits_at = len(out)
    out += struct.pack("<%dH" % spp, *([8] * spp))
    sides = [(256, 4, 1, side), (256, 4, 1, 1), (257, 4, 1, side), (257, 4, 1, 1)] if repeated \
        else [(256, 4, 1, side), (257, 4, 1, side)]
    entries = sides + [
        (258, 3, spp, bits_at) if spp > 1 else (258, 3, 1, 8), (259, 3, 1, 8),
        (262, 3, 1, 2 if spp >= 3 else 1), (273, 4, 1, 8), (277, 3, 1, spp),
        (278, 4, 1, side), (279, 4, 1, len(data)), (284, 3, 1, 1),
    ] + ([(338, 3, 1, 2)] if spp == 4 else [])
    ifd_at = len(out)
    struct.pack_into("<I", out, 4, ifd_at)
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 and count == 1 else \
            struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    out += struct.pack("<I", 0)
    write(path, bytes(out))


def strip_entries(path):
    data = read(path)
    if data[:4] != b"II*\0":
        return None
    ifd = struct.unpack_from("<I", data, 4)[0]
    count = struct.unpack_from("<H", data, ifd)[0]
    entries = []
    for k in range(count):
        tag, kind, n, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * k)
        entries.append((tag, n, value & 0xFFFF if kind == 3 else value))
    return entries


def check_strip(path, side):
    entries = strip_entries(path)
    if entries is None:
        return "not a little-endian TIFF"
    tags = {tag: (n, value) for tag, n, value in entries}
    if tags.get(256, (0, 0))[1] != side or tags.get(257, (0, 0))[1] != side or \
            tags.get(277, (0, 0))[1] != 4 or tags.get(273, (0, 0))[0] != 1:
        return "not one strip of %d x %d RGBA" % (side, side)
    return None


def make_sides(path, side):
    make_strip(path, side, 1, True)


def check_sides(path, side):
    entries = strip_entries(path)
    if entries is None:
        return "not a little-endian TIFF"
    sides = [(tag, value) for tag, _, value in entries if tag in (256, 257)]
    if sides != [(256, side), (256, 1), (257, side), (257, 1)]:
        return "sides are %s, not %d then 1 twice" % (sides, side)
    return None


# --- GIF: the runs a GIF LZW encoder (giflib's) makes of one colour ---

def make_gif(path, side):
    pixels = side * side
    min_size = 2
    clear, end = 1 << min_size, (1 << min_size) + 1
    bits = min_size + 1
    next_code = end + 1
    max_code = 1 << bits
    acc = 0
    acc_bits = 0
    stream = bytearray()

    def put(code):
        nonlocal acc, acc_bits, bits, max_code
        acc |= code << acc_bits
        acc_bits += bits
        while acc_bits >= 8:
            stream.append(acc & 0xFF)
            acc >>= 8
            acc_bits -= 8
        if next_code >= max_code and code <= 4095:
            bits += 1
            max_code = 1 << bits

    put(clear)
    longest = 1  # the longest run the table holds
    left = pixels
    while left > 0:
        if left <= longest:
            put(0 if left == 1 else left + end - 1)
            break
        # The run of `longest` pixels is sent; the pixel after it starts the next.
        put(0 if longest == 1 else longest + end - 1)
        left -= longest
        if next_code >= 4095:
            put(clear)
            bits = min_size + 1
            max_code = 1 << bits
            next_code = end + 1
            longest = 1
        else:
            next_code += 1
            longest += 1
    put(end)
    if acc_bits:
        stream.append(acc & 0xFF)
    blocks = b"".join(bytes([len(stream[i:i + 255])]) + stream[i:i + 255]
                      for i in range(0, len(stream), 255)) + b"\0"
    table = b"\0\0\0\xff\xff\xff"
    data = (b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0) + table +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, side, side, 0) + bytes([min_size]) + blocks +
            b"\x3b")
    write(path, data)


def check_gif(path, side):
    d = read(path)
    if d[:6] != b"GIF89a" or struct.unpack_from("<HH", d, 6) != (1, 1) or d[19] != 0x2C:
        return "not a GIF of a 1 x 1 screen with its frame first"
    if struct.unpack_from("<HH", d, 24) != (side, side):
        return "its frame is not %d x %d" % (side, side)
    if d[-1:] != b"\x3b":
        return "no trailer"
    return None


# --- the others ---

def make_mng(path, side):
    mhdr = struct.pack(">7I", 1, 1, 1000, 0, 0, 0, 0)
    write(path, b"\x8aMNG\r\n\x1a\n" + chunk(b"MHDR", mhdr) + png_chunks(side, 8, 0) +
          chunk(b"MEND", b""))


def check_mng(path, side):
    d = read(path)
    if d[:8] != b"\x8aMNG\r\n\x1a\n" or d[12:16] != b"MHDR" or struct.unpack_from(">II", d, 16) != (1, 1):
        return "not an MNG with a 1 x 1 MHDR"
    ihdr = d.find(b"IHDR")
    if ihdr < 0 or struct.unpack_from(">II", d, ihdr + 4) != (side, side) or not d.endswith(
            chunk(b"MEND", b"")):
        return "no %d x %d PNG inside, or no MEND" % (side, side)
    return None


def make_tga(path, side):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, side, side, 32, 0x28)
    packet = b"\xff" + bytes([0x40, 0x80, 0xC0, 0x80])  # 128 pixels of one colour
    write(path, header + packet * (side * side // 128))


def check_tga(path, side):
    d = read(path)
    if len(d) != 18 + side * side // 128 * 5 or struct.unpack_from("<HHBB", d, 12) != (side, side, 32, 0x28):
        return "not a %d x %d run-length TGA" % (side, side)
    return None


def make_j2k(path):
    siz = struct.pack(">HIIIIIIIIH", 0, 255, 257, 0, 0, 1, 1, 0, 0, 1) + b"\x07\x01\x01"
    cod = struct.pack(">BBHBBBBBB", 0, 0, 1, 0, 0, 4, 4, 0, 1)
    qcd = b"\x40\x40"
    segment = lambda marker, body: marker + struct.pack(">H", len(body) + 2) + body
    write(path, b"\xff\x4f" + segment(b"\xff\x51", siz) + segment(b"\xff\x52", cod) +
          segment(b"\xff\x5c", qcd) + segment(b"\xff\x90", struct.pack(">HIBB", 0, 14, 0, 1)) +
          b"\xff\x93\xff\xd9")


def check_j2k(path):
    d = read(path)
    if d[:4] != b"\xff\x4f\xff\x51" or struct.unpack_from(">IIIIII", d, 8) != (255, 257, 0, 0, 1, 1):
        return "not a 255 x 257 code stream in 1 x 1 tiles"
    return None


def code_stream(side, components, main_cod, tile_cod=b""):
    siz = struct.pack(">HIIIIIIIIH", 0, side, side, 0, 0, side, side, 0, 0, components)
    siz += b"\x07\x01\x01" * components
    segment = lambda marker, body: marker + struct.pack(">H", len(body) + 2) + body
    in_tile = segment(b"\xff\x52", tile_cod) if tile_cod else b""
    return (b"\xff\x4f" + segment(b"\xff\x51", siz) + segment(b"\xff\x52", main_cod) +
            segment(b"\xff\x5c", b"\x40" * 17) +
            segment(b"\xff\x90", struct.pack(">HIBB", 0, 12 + len(in_tile) + 2, 0, 1)) + in_tile +
            b"\xff\x93\xff\xd9")


PLAIN_COD = struct.pack(">BBHBBBBBB", 0, 0, 1, 0, 5, 4, 4, 0, 1)
# Precincts of 2 x 2 at all six resolutions: code blocks of one sample.
TINY_COD = struct.pack(">BBHBBBBBB", 1, 0, 1, 0, 5, 4, 4, 0, 1) + b"\x11" * 6


def box(kind, body):
    return struct.pack(">I", len(body) + 8) + kind + body


def make_palette(path, side, columns):
    # A grey code stream that OpenJPEG decodes (ImageMagick's), to which the palette applies.
    import subprocess
    stream = subprocess.run(["convert", "-size", "%dx%d" % (side, side), "xc:gray50", "-colorspace",
                             "gray", "-depth", "8", "j2k:-"], stdout=subprocess.PIPE,
                            check=True).stdout
    entries = 8
    pclr = struct.pack(">HB", entries, columns) + b"\x07" * columns
    pclr += b"".join(bytes([e]) * columns for e in range(entries))
    cmap = b"".join(struct.pack(">HBB", 0, 1, c) for c in range(columns))
    ihdr = struct.pack(">IIHBBBB", side, side, 1, 7, 7, 0, 0)
    write(path, box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 \0\0\0\0jp2 ") +
          box(b"jp2h", box(b"ihdr", ihdr) + box(b"colr", b"\x01\0\0\0\0\0\x10") +
              box(b"pclr", pclr) + box(b"cmap", cmap)) +
          box(b"jp2c", stream))


def check_palette(path, side, columns):
    d = read(path)
    at = d.find(b"pclr")
    if d[4:8] != b"jP  " or at < 0 or d[at + 6] != columns or d.find(b"jp2c") < 0:
        return "not a JP2 with a palette of %d columns" % columns
    return None


def make_precincts(path, side, in_tile):
    write(path, code_stream(side, 3, PLAIN_COD if in_tile else TINY_COD,
                            TINY_COD if in_tile else b""))


def check_precincts(path, side, in_tile):
    d = read(path)
    cods = [i for i in range(len(d) - 1) if d[i:i + 2] == b"\xff\x52"]
    sot = d.find(b"\xff\x90")
    tiny = [i for i in cods if d[i + 4] & 1 and d[i + 14:i + 20] == b"\x11" * 6]
    if struct.unpack_from(">II", d, 8) != (side, side) or len(tiny) != 1 or \
            (tiny[0] > sot) != bool(in_tile):
        return "not a code stream with precincts of 2 in its %s" % (
            "tile-part" if in_tile else "main header")
    return None


def make_brush(path, side):
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 100, 100, 96, 0)
    check = 0
    for i in range(0, 20, 2):
        check ^= struct.unpack_from("<H", placeable, i)[0]
    placeable += struct.pack("<H", check)
    dib = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 1, 0, 0, 0, 0, 0, 0) + b"\0" * 8 + b"\x55" * 8
    brush = struct.pack("<HH", 3, 0) + dib
    record = struct.pack("<IH", (6 + len(brush)) // 2, 0x0142) + brush
    end = struct.pack("<IH", 3, 0)
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(record) + len(end)) // 2, 1,
                         len(record) // 2, 0)
    write(path, placeable + header + record + end)


def check_brush(path, side):
    d = read(path)
    if struct.unpack_from("<I", d, 0)[0] != 0x9AC6CDD7 or struct.unpack_from("<H", d, 44)[0] != 0x0142 \
            or struct.unpack_from("<ii", d, 54) != (side, side):
        return "not a WMF with a %d x %d pattern brush" % (side, side)
    return None


GIF_FRAME = b"\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0"


def make_frames(path, frames):
    with open(path + ".part", "wb") as f:
        f.write(b"GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff")
        left = frames
        while left:
            n = min(left, 1 << 16)
            f.write(GIF_FRAME * n)
            left -= n
        f.write(b"\x3b")
    os.replace(path + ".part", path)


def check_frames(path, frames):
    if os.path.getsize(path) != 19 + 15 * frames + 1:
        return "not a GIF of %d frames" % frames
    with open(path, "rb") as f:
        if f.read(34) != b"GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff" + GIF_FRAME:
            return "not a GIF of 1 x 1 frames"
    return None


def cjpeg(args, pnm):
    import subprocess
    return subprocess.run(["cjpeg"] + args, input=pnm, stdout=subprocess.PIPE, check=True).stdout


def make_app1(path, segments):
    base = cjpeg(["-quality", "90"], b"P5 512 512 255\n" + bytes(range(256)) * 1024)
    app1 = b"\xff\xe1\xff\xff" + b"x" * 65533
    with open(path + ".part", "wb") as f:
        f.write(base[:2])
        for _ in range(segments):
            f.write(app1)
        f.write(base[2:])
    os.replace(path + ".part", path)


def check_app1(path, segments):
    if os.path.getsize(path) < segments * 65537:
        return "fewer than %d APP1 segments" % segments
    with open(path, "rb") as f:
        if f.read(6) != b"\xff\xd8\xff\xe1\xff\xff":
            return "no APP1 segment after SOI"
    return None


def jpeg_scans(d):
    """The offsets of the SOS segments, by walking the markers and the scans' data."""
    scans = []
    pos = 2
    while pos + 4 <= len(d) and d[pos] == 0xFF:
        marker = d[pos + 1]
        if marker == 0xD9:
            break
        if marker == 0xDA:
            scans.append(pos)
        pos += 2 + struct.unpack_from(">H", d, pos + 2)[0]
        if marker == 0xDA:
            while pos + 1 < len(d) and not (d[pos] == 0xFF and d[pos + 1] != 0 and
                                            not 0xD0 <= d[pos + 1] <= 0xD7):
                pos = d.index(b"\xff", pos + 1) if d.find(b"\xff", pos + 1) >= 0 else len(d)
    return scans


def make_scans(path, side, scans):
    height = side * 10000 // 16384
    base = cjpeg(["-progressive"], b"P5 %d %d 255\n" % (side, height) + b"\x80" * (side * height))
    made = jpeg_scans(base)
    last = made[-1]
    repeated = base[last:len(base) - 2]
    write(path, base[:len(base) - 2] + repeated * (scans - len(made)) + b"\xff\xd9")


def check_scans(path, side, scans):
    d = read(path)
    sof = d.find(b"\xff\xc2")
    if sof < 0 or struct.unpack_from(">H", d, sof + 7)[0] != side:
        return "not a progressive JPEG %d wide" % side
    found = len(jpeg_scans(d))
    if found != scans:
        return "%d scans, not %d" % (found, scans)
    return None


def make_png16(path, side):
    write(path, b"\x89PNG\r\n\x1a\n" + png_chunks(side, 16, 2, chunk(b"tRNS", b"\0" * 6)))


def check_png16(path, side):
    d = read(path)
    if d[12:16] != b"IHDR" or struct.unpack_from(">IIBB", d, 16) != (side, side, 16, 2) or \
            d[37:41] != b"tRNS":
        return "not a %d x %d 16-bit RGB PNG with tRNS" % (side, side)
    return None


def ppm(side):
    out = sys.stdout.buffer
    out.write(b"P6 %d %d 255\n" % (side, side))
    for y in range(side):
        out.write(bytes((x + y) & 0xFF for x in range(256)) * (side * 3 // 256) +
                  b"\x80" * (side * 3 % 256))


def check_jpeg(path, side, scans):
    d = read(path)
    sof = d.find(b"\xff\xc0")
    if d[:2] != b"\xff\xd8" or sof < 0 or struct.unpack_from(">HH", d, sof + 5) != (side, side):
        return "not a %d x %d baseline JPEG" % (side, side)
    found = d.count(b"\xff\xda")
    if found != scans:
        return "%d scans, not %d" % (found, scans)
    return None


def main(args):
    kind = args[0]
    if kind == "ppm":
        ppm(int(args[2]))
        return
    if kind == "check-jpeg":
        problem = check_jpeg(args[1], int(args[2]), int(args[3]))
        if problem:
            fail("%s: %s" % (args[1], problem))
        return
    path = args[1]
    numbers = [int(a) for a in args[2:]]
    makers = {
        "pages": (make_pages, check_pages), "strip": (make_strip, check_strip),
        "sides": (make_sides, check_sides), "gif": (make_gif, check_gif),
        "mng": (make_mng, check_mng), "tga": (make_tga, check_tga), "j2k": (make_j2k, check_j2k),
        "png16": (make_png16, check_png16), "palette": (make_palette, check_palette),
        "precincts": (make_precincts, check_precincts), "brush": (make_brush, check_brush),
        "frames": (make_frames, check_frames), "app1": (make_app1, check_app1),
        "scans": (make_scans, check_scans),
    }
    if kind not in makers:
        fail("unknown kind " + kind)
    make, check = makers[kind]
    if not os.path.exists(path) or check(path, *numbers):
        make(path, *numbers)
    problem = check(path, *numbers)
    if problem:
        fail("%s: %s" % (path, problem))


main(sys.argv[1:])
