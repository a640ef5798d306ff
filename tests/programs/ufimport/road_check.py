#!/usr/bin/python3
"""Checks an ODIM HDF5 file written by h5export from a UF volume against
what the UF volume held, read with h5py.

Usage: road_check.py FILE.h5 EXPECTED.txt

EXPECTED.txt lines:
  root DATE TIME                  what/date and what/time of the volume, object PVOL
  scan N QUANTITY ANGLE NRAYS NBINS STARTDATE STARTTIME VALUES
where VALUES is a file of NRAYS x NBINS little-endian float32 UF values
(NaN for missing data).  Decoded values (data x gain + offset) must equal
the UF values within one code step; missing data must be undetect or nodata
and nothing else.  Prints "OK" or one line per fault.
"""

import os
import sys

import h5py
import numpy as np


def text(value):
    return value.decode("ascii") if isinstance(value, bytes) else str(value)


def main():
    path, expected = sys.argv[1], sys.argv[2]
    base = os.path.dirname(expected)
    faults = []
    with h5py.File(path, "r") as f:
        scans = [k for k in f.keys() if k.startswith("scan")]
        wanted = 0
        for line in open(expected):
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "root":
                what = f["what"].attrs
                for name, value in (("object", "PVOL"), ("date", parts[1]), ("time", parts[2])):
                    if text(what[name]) != value:
                        faults.append("what/%s is %s, not %s" % (name, text(what[name]), value))
                continue
            n, quantity, angle, nrays, nbins, date, time, values = parts[1:]
            wanted += 1
            name = "scan" + n
            if name not in f:
                faults.append("no " + name)
                continue
            g = f[name]
            what = g["what"].attrs
            if text(what["quantity"]) != quantity:
                faults.append("%s quantity %s, not %s" % (name, text(what["quantity"]), quantity))
            if abs(float(g["where"].attrs["angle"]) - float(angle)) > 0.01:
                faults.append("%s angle %s, not %s" % (name, g["where"].attrs["angle"], angle))
            for key, value in (("startdate", date), ("starttime", time)):
                if text(what[key]) != value:
                    faults.append("%s %s %s, not %s" % (name, key, text(what[key]), value))
            data = g["data"][()]
            if data.shape != (int(nrays), int(nbins)):
                faults.append("%s shape %s, not %s x %s" % (name, data.shape, nrays, nbins))
                continue
            uf = np.fromfile(os.path.join(base, values), "<f4").reshape(data.shape)
            gain, offset = float(what["gain"]), float(what["offset"])
            absent = (data == int(what["undetect"])) | (data == int(what["nodata"]))
            missing = np.isnan(uf)
            if (absent != missing).any():
                r, c = np.argwhere(absent != missing)[0]
                faults.append("%s: missing data differ first at ray %d bin %d (code %d, UF %s)"
                              % (name, r, c, data[r, c], uf[r, c]))
            decoded = data.astype(np.float64) * gain + offset
            both = ~absent & ~missing
            step = abs(gain) * 1.0001
            if both.any():
                error = np.abs(decoded[both] - uf[both].astype(np.float64))
                if error.max() > step:
                    r, c = np.argwhere(both & (np.abs(decoded - uf) > step))[0]
                    faults.append("%s: ray %d bin %d decodes to %.4f, UF %.4f (step %.4f)"
                                  % (name, r, c, decoded[r, c], uf[r, c], gain))
        if len(scans) != wanted:
            faults.append("%d scans, not %d" % (len(scans), wanted))
    print("\n".join(faults) if faults else "OK")


main()
