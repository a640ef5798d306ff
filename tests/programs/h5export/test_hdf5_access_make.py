"""Writes, with h5py alone, a file for the HDF5 access layer's readers.

Usage: test_hdf5_access_make.py <file.h5>
"""
import sys

import h5py
import numpy as np

with h5py.File(sys.argv[1], "w") as f:
    g = f.create_group("what")
    g.attrs["object"] = np.bytes_("PVOL")            # fixed-length, 4 bytes
    g.attrs["nodes"] = np.array([b"abc", b"de", b"f"], dtype="S4")
    g.attrs["sets"] = np.int32(12)
    g.attrs["gain"] = np.float32(0.25)
    g.attrs["angles"] = np.array([0.5, 1.5, 2.5, 4.0], dtype="<f4")
    g.attrs["grid"] = np.zeros((2, 2), dtype="<f4")  # rank 2
    g.attrs["pair"] = np.array([1, 2], dtype="<i4")  # not a scalar
    g.attrs["wide"] = np.uint16(9)
    d = f.create_group("data")
    d.create_dataset("u8", data=np.arange(12, dtype="<u1").reshape(3, 4))
    d.create_dataset("u16", data=(np.arange(6, dtype="<u2") * 1000).reshape(2, 3),
                     chunks=(2, 3), compression="gzip", compression_opts=6)
    d.create_dataset("i32", data=np.array([-5, 0, 70000], dtype="<i4"))
    d.create_dataset("f32", data=np.array([1.5, -2.25], dtype="<f4"))
    d.create_dataset("big_f32", data=np.array([-1.0, 3.0], dtype=">f4"))  # converted on reading
    d.create_dataset("empty", shape=(0,), dtype="<i4")
