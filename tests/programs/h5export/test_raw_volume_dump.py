#!/usr/bin/python3
"""Dumps an ODIM HDF5 file, read with h5py, as lines of text for the raw
volume tests, and every dataset as a raw binary file.

Usage: test_raw_volume_dump.py FILE.h5 OUTDIR

OUTDIR/dump.txt gets, in visiting order:
  group PATH
  attr PATH NAME str TEXT
  attr PATH NAME i32 VALUE
  attr PATH NAME f32 VALUE              (%.9g)
  attr PATH NAME f32[N] V1 ... VN
  attr PATH NAME other DTYPE
  dset PATH DTYPE ROWS COLS COMPRESSION FILE
where DTYPE is numpy's type string ("<u2", "|u1"), COMPRESSION is
"gzip6" for deflate level 6, and FILE (in OUTDIR) holds the values
row by row in little-endian order.
"""

import os
import sys

import h5py
import numpy as np


def attr_line(path, name, obj):
    value = obj.attrs[name]
    dtype = obj.attrs.get_id(name).dtype
    shape = obj.attrs.get_id(name).shape
    if dtype.kind == "S":
        text = value.decode("ascii") if isinstance(value, bytes) else str(value)
        return "attr %s %s str %s" % (path, name, text)
    if dtype == np.dtype("<i4") and shape == ():
        return "attr %s %s i32 %d" % (path, name, int(value))
    if dtype == np.dtype("<f4") and shape == ():
        return "attr %s %s f32 %.9g" % (path, name, float(value))
    if dtype == np.dtype("<f4") and len(shape) == 1:
        return "attr %s %s f32[%d] %s" % (path, name, shape[0], " ".join("%.9g" % float(v) for v in value))
    return "attr %s %s other %s%s" % (path, name, dtype.str, list(shape))


def main():
    path, outdir = sys.argv[1], sys.argv[2]
    lines = []
    count = [0]

    def visit(name, obj):
        full = "/" + name
        if isinstance(obj, h5py.Group):
            lines.append("group " + full)
        else:
            count[0] += 1
            data_file = "dset%d.bin" % count[0]
            obj[()].astype(obj.dtype.newbyteorder("<")).tofile(os.path.join(outdir, data_file))
            compression = "none"
            if obj.compression == "gzip":
                compression = "gzip%d" % obj.compression_opts
            rows, cols = (obj.shape + (1, 1))[:2]
            lines.append("dset %s %s %d %d %s %s" % (full, obj.dtype.str, rows, cols, compression, data_file))
        for attr in sorted(obj.attrs.keys()):
            lines.append(attr_line(full, attr, obj))

    with h5py.File(path, "r") as f:
        lines.append("group /")
        for attr in sorted(f.attrs.keys()):
            lines.append(attr_line("/", attr, f))
        f.visititems(visit)
    with open(os.path.join(outdir, "dump.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
