"""Checks a file written by the HDF5 access layer test with h5py.

Usage: test_hdf5_access_check.py <file.h5>
Exits 0 when every check holds; prints the failed checks otherwise.
"""
import sys

import h5py
import numpy as np

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def check_dataset(dset, dtype, shape, values):
    name = dset.name
    check(dset.dtype.str == dtype, f"{name}: dtype {dset.dtype.str}, wanted {dtype}")
    check(dset.shape == shape, f"{name}: shape {dset.shape}, wanted {shape}")
    check(dset.id.get_type().get_order() == h5py.h5t.ORDER_LE, f"{name}: not little-endian in the file")
    check(dset.chunks == shape, f"{name}: chunks {dset.chunks}, wanted {shape}")
    check(dset.compression == "gzip", f"{name}: compression {dset.compression}")
    check(dset.compression_opts == 6, f"{name}: compression level {dset.compression_opts}")
    check(np.array_equal(dset[()], np.array(values, dtype=dtype)), f"{name}: values {dset[()].tolist()}")


def string_attr(obj, name):
    """The raw type (size, padding) and value of a fixed-length string attribute."""
    attr = h5py.h5a.open(obj.id, name.encode())
    ftype = attr.get_type()
    return ftype, obj.attrs[name]


with h5py.File(sys.argv[1], "r") as f:
    what = f["/what"]

    ftype, value = string_attr(what, "object")
    check(ftype.get_class() == h5py.h5t.STRING, "object: not a string")
    check(not ftype.is_variable_str(), "object: variable-length")
    check(ftype.get_size() == len("IMAGE") + 1, f"object: size {ftype.get_size()}")
    check(ftype.get_strpad() == h5py.h5t.STR_NULLTERM, "object: not NUL-terminated")
    check(value == b"IMAGE", f"object: value {value!r}")
    check(what.attrs.get_id("object").shape == (), "object: not scalar")

    ftype, value = string_attr(what, "nodes")
    check(ftype.get_size() == 4, f"nodes: string size {ftype.get_size()}")
    check(what.attrs.get_id("nodes").shape == (3,), f"nodes: shape {what.attrs.get_id('nodes').shape}")
    check(list(value) == [b"abc", b"de", b"f"], f"nodes: {list(value)!r}")

    sets = what.attrs["sets"]
    check(sets.dtype == np.dtype("<i4") and sets == 1, f"sets: {sets!r} {sets.dtype}")
    gain = what.attrs["gain"]
    check(gain.dtype == np.dtype("<f4") and gain == np.float32(0.5), f"gain: {gain!r} {gain.dtype}")
    angles = what.attrs["angles"]
    check(angles.dtype == np.dtype("<f4") and angles.tolist() == [0.5, 1.5, 2.5], f"angles: {angles!r}")
    check(what.attrs["added"] == 7, "added: the attribute written after reopening")

    image = f["/image1"]
    # Written with the flip: the dataset's first row is the data's last row.
    check_dataset(image["data"], "|u1", (3, 4), [[8, 9, 10, 11], [4, 5, 6, 7], [0, 1, 2, 3]])
    # Written without the flip, values above 255 show the byte order.
    check_dataset(image["wide"], "<u2", (3, 4), [[0, 257, 514, 771], [1028, 1285, 1542, 1799],
                                                  [2056, 2313, 2570, 2827]])
    check_dataset(image["flipped_wide"], "<u2", (2, 2), [[3, 65535], [1, 2]])
    check_dataset(image["one"], "|u1", (1, 1), [[42]])
    check_dataset(f["profile1/n"], "<i4", (3,), [5, -1, 2147483647])
    check_dataset(f["profile1/height"], "<f4", (3,), [100.0, 250.5, -9999.0])

    check("empty" not in what.attrs, "empty: a string attribute with an empty value was written")

for text in failures:
    print(text)
sys.exit(1 if failures else 0)
