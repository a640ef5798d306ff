#!/usr/bin/python3
"""Writes TIFF fixtures byte by byte, after the TIFF 6.0 document, for
layouts the usual tools do not make: 2- and 4-bit greys, 4-bit palettes,
colour maps of 8-bit values, 16-bit palette samples and uncompressed YCbCr
with subsampled chroma, in strips or tiles.

Usage: tiff_builder.py DIR

For each fixture NAME it writes DIR/NAME.tif and, where the colours follow
from the values written, DIR/NAME.rgb: the red, green and blue every pixel
must show, top row first.  YCbCr fixtures get no .rgb (their colours come
from an independent decoder in the test).
"""
import struct
import sys

BYTE, ASCII, SHORT, LONG, RATIONAL = 1, 2, 3, 4, 5
TYPE_SIZE = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8}

W, H = 37, 11  # odd sizes, so rows end mid-byte and chroma blocks are partial


def pack_rows(rows, bits):
    """Samples of 1, 2, 4, 8 or 16 bits (16-bit ones as (high, low) pairs
    already in file order), each row starting on a byte."""
    out = bytearray()
    for row in rows:
        if bits in (8, 16):
            out += bytes(row)
            continue
        acc, used = 0, 0
        for v in row:
            acc = acc << bits | v
            used += bits
            if used == 8:
                out.append(acc)
                acc, used = 0, 0
        if used:
            out.append(acc << (8 - used))
    return bytes(out)


def write_tiff(path, width, height, tags, chunks, big_endian=False, tiled=None):
    """tags: {tag: (type, [values])}; chunks: strip or tile data in order.
    tiled: (tile width, tile length) or None for strips."""
    e = '>' if big_endian else '<'
    head = 8
    data = bytearray()
    offsets, counts = [], []
    for c in chunks:
        offsets.append(head + len(data))
        counts.append(len(c))
        data += c
        if len(data) % 2:
            data.append(0)
    tags = dict(tags)
    tags[256] = (LONG, [width])
    tags[257] = (LONG, [height])
    if tiled:
        tags[322] = (LONG, [tiled[0]])
        tags[323] = (LONG, [tiled[1]])
        tags[324] = (LONG, offsets)
        tags[325] = (LONG, counts)
    else:
        tags[273] = (LONG, offsets)
        tags[279] = (LONG, counts)
    tags.setdefault(259, (SHORT, [1]))  # no compression
    tags.setdefault(282, (RATIONAL, [(72, 1)]))
    tags.setdefault(283, (RATIONAL, [(72, 1)]))
    tags.setdefault(296, (SHORT, [2]))

    def encode(kind, values):
        if kind == ASCII:
            return values + b'\0'
        if kind == RATIONAL:
            return b''.join(struct.pack(e + 'II', n, d) for n, d in values)
        return b''.join(struct.pack(e + {BYTE: 'B', SHORT: 'H', LONG: 'I'}[kind], v) for v in values)

    extra_at = head + len(data)
    extra = bytearray()
    entries = []
    for tag in sorted(tags):
        kind, values = tags[tag]
        raw = encode(kind, values)
        count = len(raw) // TYPE_SIZE[kind]
        if len(raw) <= 4:
            field = raw.ljust(4, b'\0')
        else:
            field = struct.pack(e + 'I', extra_at + len(extra))
            extra += raw
            if len(extra) % 2:
                extra.append(0)
        entries.append(struct.pack(e + 'HHI', tag, kind, count) + field)
    ifd_at = extra_at + len(extra)
    ifd = struct.pack(e + 'H', len(entries)) + b''.join(entries) + struct.pack(e + 'I', 0)
    header = (b'MM' if big_endian else b'II') + struct.pack(e + 'HI', 42, ifd_at)
    with open(path, 'wb') as f:
        f.write(header + bytes(data) + bytes(extra) + ifd)


def save_expected(path, colours):
    with open(path, 'wb') as f:
        f.write(bytes(c for rgb in colours for c in rgb))


def strips(rows, rows_per_strip, bits):
    return [pack_rows(rows[i:i + rows_per_strip], bits) for i in range(0, len(rows), rows_per_strip)]


def grey_fixtures(d):
    for bits in (2, 4):
        top = (1 << bits) - 1
        rows = [[(x * 3 + y * 5) % (top + 1) for x in range(W)] for y in range(H)]
        for name, photometric, level in (('black', 1, lambda v: 255 * v // top),
                                         ('white', 0, lambda v: 255 * (top - v) // top)):
            base = '%s/grey%d_%s' % (d, bits, name)
            # Strips of 4 rows: the last one is shorter.  The 4-bit ones
            # are big-endian, so both byte orders are covered.
            tags = {258: (SHORT, [bits]), 262: (SHORT, [photometric]), 277: (SHORT, [1]), 278: (LONG, [4])}
            write_tiff(base + '.tif', W, H, tags, strips(rows, 4, bits), big_endian=bits == 4)
            save_expected(base + '.rgb', [(level(v),) * 3 for row in rows for v in row])


def palette_fixtures(d):
    rows4 = [[(x + 2 * y) % 16 for x in range(W)] for y in range(H)]
    rows8 = [[(x * 7 + y) % 256 for x in range(W)] for y in range(H)]
    # A 16-bit colour map over 4-bit indices; its entry 65535 gives 255.
    wide = [[(i * 4111) % 65536 for i in range(16)], [65535 - i * 4000 for i in range(16)],
            [65535 if i % 2 else 257 * i for i in range(16)]]
    # Colour maps whose values all lie below 256: taken as 8-bit values.
    narrow4 = [[i * 16 + 3 for i in range(16)], [255 - i for i in range(16)], [(i * 37) % 256 for i in range(16)]]
    narrow8 = [[i for i in range(256)], [255 - i for i in range(256)], [(i * 5) % 256 for i in range(256)]]
    for name, bits, rows, cmap, scale in (('palette4_wide', 4, rows4, wide, lambda v: v // 257),
                                          ('palette4_narrow', 4, rows4, narrow4, lambda v: v),
                                          ('palette8_narrow', 8, rows8, narrow8, lambda v: v)):
        tags = {258: (SHORT, [bits]), 262: (SHORT, [3]), 277: (SHORT, [1]), 278: (LONG, [H]),
                320: (SHORT, cmap[0] + cmap[1] + cmap[2])}
        write_tiff('%s/%s.tif' % (d, name), W, H, tags, strips(rows, H, bits))
        save_expected('%s/%s.rgb' % (d, name),
                      [tuple(scale(cmap[k][v]) for k in range(3)) for row in rows for v in row])
    # 16-bit palette indices with their 65536-entry colour map.
    cmap = [i for i in range(65536)]
    rows16 = [[b for x in range(W) for b in struct.pack('>H', (x * 1000 + y) % 65536)] for y in range(H)]
    tags = {258: (SHORT, [16]), 262: (SHORT, [3]), 277: (SHORT, [1]), 278: (LONG, [H]),
            320: (SHORT, cmap * 3)}
    write_tiff(d + '/palette16.tif', W, H, tags, strips(rows16, H, 16), big_endian=True)


def ycbcr_units(width, height, h, v, luma, chroma):
    """Data units of h x v luma samples, then Cb and Cr, left to right and
    top to bottom, the edges padded by repeating the last row and column."""
    out = bytearray()
    for by in range(0, height, v):
        for bx in range(0, width, h):
            for j in range(v):
                for i in range(h):
                    out.append(luma(min(bx + i, width - 1), min(by + j, height - 1)))
            out += bytes(chroma(bx // h, by // v))
    return bytes(out)


def ycbcr_fixtures(d):
    # Few distinct values, so that the picture keeps at most 256 colours.
    luma = lambda x, y: (40, 90, 130, 170, 210)[(x + 2 * y) % 5]
    chroma = lambda bx, by: ((100, 128, 150)[bx % 3], (110, 140)[by % 2])
    base = {262: (SHORT, [6]), 258: (SHORT, [8, 8, 8]), 277: (SHORT, [3])}
    variants = (
        ('ycbcr22', 2, 2, {}),
        ('ycbcr22_rec709', 2, 2, {529: (RATIONAL, [(2126, 10000), (7152, 10000), (722, 10000)]),
                                  532: (RATIONAL, [(16, 1), (235, 1), (128, 1), (240, 1), (128, 1), (240, 1)])}),
        ('ycbcr22_luma_green_0', 2, 2, {529: (RATIONAL, [(299, 1000), (0, 1), (114, 1000)])}),
        ('ycbcr22_flat_reference', 2, 2,
         {532: (RATIONAL, [(0, 1), (0, 1), (128, 1), (255, 1), (128, 1), (255, 1)])}),
        ('ycbcr11', 1, 1, {}),
        ('ycbcr42', 4, 2, {}),
        ('ycbcr41', 4, 1, {}),
    )
    for name, h, v, more in variants:
        tags = dict(base)
        tags[530] = (SHORT, [h, v])
        tags.update(more)
        tags[278] = (LONG, [4])
        chunks = []
        for top in range(0, H, 4):
            n = min(4, H - top)
            chunks.append(ycbcr_units(W, n, h, v, lambda x, y: luma(x, top + y),
                                      lambda bx, by: chroma(bx * h // 2, (top + by * v) // 2)))
        write_tiff('%s/%s.tif' % (d, name), W, H, tags, chunks)
    # The same picture in 16 x 16 tiles: the right-hand and bottom tiles
    # hold padding beyond the picture.
    tags = dict(base)
    tags[530] = (SHORT, [2, 2])
    chunks = []
    for ty in range(0, H, 16):
        for tx in range(0, W, 16):
            chunks.append(ycbcr_units(16, 16, 2, 2, lambda x, y: luma(min(tx + x, W - 1), min(ty + y, H - 1)),
                                      lambda bx, by: chroma(min(tx // 2 + bx, (W - 1) // 2),
                                                            min(ty // 2 + by, (H - 1) // 2))))
    write_tiff(d + '/ycbcr22_tiles.tif', W, H, tags, chunks, tiled=(16, 16))


def main():
    d = sys.argv[1]
    grey_fixtures(d)
    palette_fixtures(d)
    ycbcr_fixtures(d)


if __name__ == '__main__':
    main()
