#!/usr/bin/python3
"""End to end: builds a product, runs h5export on it, and compares every
group, attribute, dataset, type, shape and value of the ODIM file with what
the product says.

Usage: test_writer_check.py H5EXPORT CASE

The expected values are computed here from the product's fields (times,
binary angles, value coding, map corners through PROJ's cct and geod); the
file is read with h5py.  Exit status 0 when everything matches, 1 with the
differences on standard output otherwise.
"""

import calendar
import datetime
import math
import os
import struct
import subprocess
import sys
import tempfile

import h5py
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import product_builder as pb  # noqa: E402

CONF = """# sites: the product's own first, composite members out of bit order
SITE 2975 FMI_RADAR TESTSITE 3 Vantaa VAN 0 UTC UTC 0
SITE 2977 FMI_RADAR SITEC* 7 Ikaalinen IKA 0 UTC UTC 0
SITE 2978 FMI_RADAR SITED 4 Kuopio KUO 0 UTC UTC 0
SITE 2976 FMI_RADAR SITEB 1 Anjalankoski ANJ 0 UTC UTC 0
TASK IMAGE Vantaa * * PPI DBZ * * * t1 t2 fin_ppi
TASK VP * * * WRWP * * * * t1 t2 NONE
"""

# Gain and offset of the data types used here, as single-precision values.
GAIN_OFFSET = {2: (0.5, -32.0), 9: (0.01, -327.68), 37: (0.000244140625, 0.0)}
SIXTEEN_BIT = {9, 37}

failures = []


def fail(text):
    failures.append(text)


# ---- expected-value helpers ------------------------------------------------

def to_utc(t, zone_minutes):
    """A builder time tuple plus the header's zone (minutes west): UTC."""
    return datetime.datetime(*t[:6]) + datetime.timedelta(minutes=zone_minutes)


def date_text(dt):
    return "%04d%02d%02d" % (dt.year, dt.month, dt.day)


def time_text(dt):
    return "%02d%02d%02d" % (dt.hour, dt.minute, dt.second)


def epoch(dt):
    return calendar.timegm(dt.timetuple())


def bin4_deg(deg):
    """Degrees as stored in a 32-bit binary angle and read back (-180..180)."""
    code = pb._bin4(deg)
    return code * 360.0 / 4294967296.0


def bin2_code(deg):
    return pb._bin2(deg)


def inverse_aeqd(lat0, lon0, x, y):
    out = subprocess.run(["cct", "-I", "-d", "9", "+proj=aeqd", "+R=6371000",
                          "+lat_0=%.12f" % lat0, "+lon_0=%.12f" % lon0],
                         input="%.6f %.6f 0 0\n" % (x, y), capture_output=True, text=True, check=True)
    lon, lat = (float(v) for v in out.stdout.split()[:2])
    return lon, lat


def destination(lat, lon, azimuth_deg, distance_km):
    """Point at a great-circle distance on the 6371 km sphere (PROJ geod)."""
    if distance_km < 0:
        distance_km, azimuth_deg = -distance_km, azimuth_deg + 180.0
    out = subprocess.run(["geod", "+a=6371000", "+b=6371000", "-f", "%.10f"],
                         input="%.12f %.12f %.12f %.6f\n" % (lat, lon, azimuth_deg, distance_km * 1000.0),
                         capture_output=True, text=True, check=True)
    lat2, lon2 = (float(v) for v in out.stdout.split()[:2])
    return lat2, lon2


# ---- attribute expectations ------------------------------------------------

class S:
    def __init__(self, text):
        self.text = text


class I:
    def __init__(self, value):
        self.value = value


class F:
    def __init__(self, value, tol=None):
        self.value = value
        self.tol = tol


class Nodes:
    def __init__(self, names):
        self.names = names


def check_attr(path, name, attr_id, value, want):
    dt = attr_id.dtype
    shape = attr_id.shape
    where = "%s:%s" % (path, name)
    if isinstance(want, S):
        if dt.kind != "S" or dt.itemsize != len(want.text) + 1 or shape != ():
            fail("%s: type %s%r, want a scalar string of %d bytes" % (where, dt, shape, len(want.text) + 1))
        elif attr_id.get_type().get_strpad() != h5py.h5t.STR_NULLTERM:
            fail("%s: string not NUL-terminated" % where)
        elif value != want.text.encode():
            fail("%s: %r, want %r" % (where, value, want.text))
    elif isinstance(want, I):
        if dt.str != "<i4" or shape != ():
            fail("%s: type %s%r, want scalar <i4" % (where, dt.str, shape))
        elif int(value) != want.value:
            fail("%s: %r, want %r" % (where, value, want.value))
    elif isinstance(want, F):
        if dt.str != "<f4" or shape != ():
            fail("%s: type %s%r, want scalar <f4" % (where, dt.str, shape))
            return
        expected = np.float32(want.value)
        tol = want.tol if want.tol is not None else abs(float(expected)) * 2e-7
        if not abs(float(value) - float(expected)) <= tol:
            fail("%s: %r, want %r (tolerance %g)" % (where, float(value), float(expected), tol))
    elif isinstance(want, Nodes):
        if dt.kind != "S" or dt.itemsize != 4 or shape != (len(want.names),):
            fail("%s: type %s%r, want %d strings of 4 bytes" % (where, dt, shape, len(want.names)))
        elif [v for v in value] != [n.encode() for n in want.names]:
            fail("%s: %r, want %r" % (where, list(value), want.names))


def check_file(path, groups, datasets):
    """groups: {group path: {attribute: expectation}}; datasets: {path: (dtype, array)}."""
    with h5py.File(path, "r") as f:
        found_groups, found_datasets = set(), set()

        def visit(name, obj):
            (found_groups if isinstance(obj, h5py.Group) else found_datasets).add("/" + name)

        f.visititems(visit)
        if found_groups != set(groups):
            fail("groups %s, want %s" % (sorted(found_groups), sorted(groups)))
        if found_datasets != set(datasets):
            fail("datasets %s, want %s" % (sorted(found_datasets), sorted(datasets)))
        if len(f.attrs) != 0:
            fail("root attributes %s, want none" % list(f.attrs))
        for gpath, attrs in groups.items():
            if gpath not in f:
                continue
            g = f[gpath]
            names = set(g.attrs.keys())
            if names != set(attrs):
                fail("%s: attributes %s, want %s" % (gpath, sorted(names), sorted(attrs)))
            for name, want in attrs.items():
                if name in names:
                    check_attr(gpath, name, g.attrs.get_id(name), g.attrs[name], want)
        for dpath, (dtype, array) in datasets.items():
            if dpath not in f:
                continue
            d = f[dpath]
            if d.dtype.str != dtype or d.shape != array.shape:
                fail("%s: %s%r, want %s%r" % (dpath, d.dtype.str, d.shape, dtype, array.shape))
                continue
            if d.chunks != d.shape or d.compression != "gzip" or d.compression_opts != 6:
                fail("%s: chunks %r gzip %r/%r, want one chunk, gzip 6" % (dpath, d.chunks, d.compression,
                                                                        d.compression_opts))
            if len(d.attrs) != 0:
                fail("%s: attributes %s, want none" % (dpath, list(d.attrs)))
            got = d[()]
            if array.dtype.kind == "f":
                bad = ~np.isclose(got, array, rtol=2e-7, atol=0.0)
            else:
                bad = got != array
            if bad.any():
                i = tuple(np.argwhere(bad)[0])
                fail("%s: %d values differ, first at %r: %r, want %r" % (dpath, int(bad.sum()), i, got[i], array[i]))


# ---- running the program ---------------------------------------------------

def run_h5export(h5export, product, work):
    conf_dir = os.path.join(work, "conf")
    log_dir = os.path.join(work, "log")
    out_dir = os.path.join(work, "out")
    for d in (conf_dir, log_dir, out_dir):
        os.mkdir(d)
    with open(os.path.join(conf_dir, "h5export.conf"), "w") as f:
        f.write(CONF)
    in_path = os.path.join(work, "product.in")
    with open(in_path, "wb") as f:
        f.write(product)
    out_path = os.path.join(out_dir, "out.h5")
    env = {k: v for k, v in os.environ.items() if not k.startswith("NIMB_")}
    env.update({"TZ": "UTC", "NIMB_CONFIG": conf_dir + "/", "NIMB_LOG": log_dir + "/"})
    r = subprocess.run([h5export, "-ip:" + in_path, "-op:" + out_path], env=env, capture_output=True, text=True)
    with open(os.path.join(log_dir, "h5export.log")) as f:
        log = f.read()
    if r.returncode != 0:
        fail("h5export exit status %d; log:\n%s%s" % (r.returncode, log, r.stderr))
        return None
    if log != "":
        fail("log not empty (no closing line, no errors expected):\n" + log)
    if os.listdir(out_dir) != ["out.h5"]:
        fail("output directory holds %s, want only out.h5" % os.listdir(out_dir))
    return out_path


# ---- the cases -------------------------------------------------------------

BASE = dict(site="TESTSITE", lat=60.0, lon=25.0, proj_lat=60.0, proj_lon=25.0,
            time=(2004, 6, 1, 0, 30, 0, 0), volume_time=(2004, 6, 1, 0, 25, 12, 0), zone=-60,
            prf=1000, prf_ratio=2, wavelength=532, pulse_width=80, ground_height=100, antenna_height=20)


def root_groups(o, obj, start, end, extra_how=None, area=None, nodes=("VAN",)):
    nominal = to_utc(o["time"], o["zone"])
    how = {"WMO": I(2975), "place": S("Vantaa"), "startepochs": I(epoch(start)), "endepochs": I(epoch(end)),
           "system": S("FMI_RADAR"), "software": S("NIMB"), "wavelength": F(o["wavelength"] / 100.0),
           "pulsewidth": F(o["pulse_width"] / 100.0),
           "lowprf": I(int(math.floor(o["prf"] * {0: 1, 1: 2 / 3, 2: 3 / 4, 3: 4 / 5}[o["prf_ratio"]] + 0.5))),
           "highprf": I(o["prf"]), "nodes": Nodes(list(nodes))}
    if area is not None:
        how["area"] = S(area)
    how.update(extra_how or {})
    return {"/what": {"object": S(obj), "sets": I(1), "version": S("H5rad 1.2"), "date": S(date_text(nominal)),
                      "time": S(time_text(nominal))},
            "/how": how}


def image_what(o, product, quantity, start, end, prodpar=None):
    gain, offset = GAIN_OFFSET[o["data_type"]]
    what = {"product": S(product), "quantity": S(quantity), "startdate": S(date_text(start)),
            "starttime": S(time_text(start)), "enddate": S(date_text(end)), "endtime": S(time_text(end)),
            "gain": F(gain), "offset": F(offset), "nodata": F(65535.0 if o["data_type"] in SIXTEEN_BIT else 255.0),
            "undetect": F(0.0)}
    if prodpar is not None:
        what["prodpar"] = F(prodpar, 1e-5)
    return what


def image_data(o, product_bytes):
    nx, ny = o["size"][0], o["size"][1]
    # Unsigned bytes have no byte order: numpy names them "|u1".
    dtype = "<u2" if o["data_type"] in SIXTEEN_BIT else "|u1"
    width = 2 if dtype == "<u2" else 1
    layer = np.frombuffer(product_bytes[640:640 + nx * ny * width], dtype=dtype).reshape(ny, nx)
    # The product stores the bottom row first; the file starts with the top row.
    return {"/image1/data": (dtype, layer[::-1].copy())}


def map_case(o, obj, product, quantity, prodpar=None, area=None, nodes=("VAN",), rain1=False):
    nx, ny = o["size"][0], o["size"][1]
    px, py = o["pixel"][0], o["pixel"][1]
    end = to_utc(o["time"], o["zone"])
    start = end - datetime.timedelta(hours=1) if rain1 else to_utc(o["volume_time"], o["zone"])
    groups = root_groups(o, obj, start, end, area=area, nodes=nodes)
    half_x_km = (nx * px // 2) / 100000.0
    half_y_km = (ny * py // 2) / 100000.0
    lat0, lon0 = bin4_deg(o["proj_lat"]), bin4_deg(o["proj_lon"])
    ll_lon, ll_lat = inverse_aeqd(lat0, lon0, -half_x_km * 1000.0, -half_y_km * 1000.0)
    ur_lon, ur_lat = inverse_aeqd(lat0, lon0, half_x_km * 1000.0, half_y_km * 1000.0)
    groups["/where"] = {
        "projdef": S("+proj=aeqd +a=6371000.0 +lat_0=%.6f +lon_0=%.6f" % (lat0, lon0)),
        "xsize": I(nx), "ysize": I(ny),
        "xscale": F(2000.0 * half_x_km / nx, 1e-3), "yscale": F(2000.0 * half_y_km / ny, 1e-3),
        "LL_lon": F(ll_lon, 1e-5), "LL_lat": F(ll_lat, 1e-5), "UR_lon": F(ur_lon, 1e-5), "UR_lat": F(ur_lat, 1e-5)}
    groups["/image1"] = {}
    groups["/image1/what"] = image_what(o, product, quantity, start, end, prodpar)
    return groups


def make(**kw):
    """The builder's options (defaults filled in) and the product bytes."""
    kw = dict(BASE, **kw)
    return pb._options(kw), pb.build(**kw)


def case_ppi8():
    o, data = make(product_type="PPI", data_type=2, size=(12, 9, 1), pixel=(50000, 50000, 50000),
                   info={"elevation": 0.5}, pattern="random:7")
    elevation = bin2_code(0.5) * 360.0 / 65536.0
    return data, map_case(o, "IMAGE", "PPI", "DBZ", prodpar=elevation, area="fin_ppi"), image_data(o, data)


def case_cappi16():
    # Two layers: the file carries the first.
    o, data = make(product_type="CAPPI", data_type=9, size=(12, 9, 2), pixel=(100000, 100000, 100000),
                   info={"height": 150000}, pattern="random:11")
    return data, map_case(o, "IMAGE", "CAPPI", "DBZ", prodpar=1500.0), image_data(o, data)


def case_composite3():
    sites = (1 << 1) | (1 << 4) | (1 << 7)
    o, data = make(product_type="RAIN1", data_type=37, size=(10, 10, 1), flags=0x0800, sites=sites,
                   pattern="random:3")
    groups = map_case(o, "COMP", "RR", "ACRR", nodes=("ANJ", "KUO", "IKA"), rain1=True)
    return data, groups, image_data(o, data)


def case_max():
    o, data = make(product_type="MAX", data_type=2, size=(10, 10, 1), pattern="random:5")
    return data, map_case(o, "IMAGE", "MAX", "DBZ"), image_data(o, data)


def section_case(o, data, product, prodpar, where):
    end = to_utc(o["time"], o["zone"])
    start = to_utc(o["volume_time"], o["zone"])
    groups = root_groups(o, "XSEC", start, end)
    groups["/where"] = dict({"xsize": I(o["size"][0]), "ysize": I(o["size"][1]),
                             "xscale": F(o["pixel"][0] / 100.0), "yscale": F(o["pixel"][1] / 100.0)}, **where)
    groups["/image1"] = {}
    groups["/image1/what"] = image_what(o, product, "DBZ", start, end, prodpar)
    return data, groups, image_data(o, data)


def case_rhi():
    o, data = make(product_type="RHI", data_type=2, size=(20, 8, 1), pixel=(25000, 12500, 100000),
                   info={"azimuth": 123.4}, pattern="random:9")
    azimuth = bin2_code(123.4) * 360.0 / 65536.0
    where = {"lon": F(bin4_deg(25.0), 1e-5), "lat": F(bin4_deg(60.0), 1e-5),
             "az_angle": F(math.floor(azimuth * 100 + 0.5) * 0.01, 1e-5), "range": F(20 * 25000 / 100000.0)}
    return section_case(o, data, "RHI", azimuth, where)


def case_xsect():
    o, data = make(product_type="XSECT", data_type=9, size=(16, 6, 1), pixel=(100000, 50000, 100000),
                   info={"azimuth": 30.0, "x_distance": 2000000, "y_distance": -1000000}, pattern="random:13")
    lat, lon = bin4_deg(60.0), bin4_deg(25.0)
    dx, dy = 20.0, -10.0
    c_lat, c_lon = destination(lat, lon, math.degrees(math.atan2(dx, dy)), math.hypot(dx, dy))
    direction = bin2_code(30.0) * 360.0 / 65536.0
    half = 100000 / 100000.0 * 16 / 2.0
    s_lat, s_lon = destination(c_lat, c_lon, direction, -half)
    e_lat, e_lon = destination(c_lat, c_lon, direction, half)
    where = {"start_lon": F(s_lon, 1e-5), "start_lat": F(s_lat, 1e-5),
             "stop_lon": F(e_lon, 1e-5), "stop_lat": F(e_lat, 1e-5)}
    return section_case(o, data, "XSEC", None, where)


# VVP level records: (field offset, data type, uses wind samples), by dataset name.
VVP_FIELDS = {
    "ff": (0x00001, 20, 42, True), "ff_dev": (0x00002, 22, 42, True),
    "dd": (0x00004, 24, 43, True), "dd_dev": (0x00008, 26, 43, True),
    "w": (0x00010, 28, 41, True), "w_dev": (0x00020, 30, 41, True),
    "div": (0x00040, 32, 36, True), "div_dev": (0x00080, 34, 36, True),
    "z": (0x00200, 38, 9, False), "dbz_dev": (0x00400, 40, 9, False),
    "def": (0x00800, 42, 40, True), "def_dev": (0x01000, 44, 40, True),
    "ad": (0x02000, 46, 44, True), "ad_dev": (0x04000, 48, 44, True),
    "dbz": (0x08000, 50, 9, False), "z_dev": (0x10000, 52, 9, False),
}


def vvp_decode(code, data_type):
    u = code & 0xFFFF
    s = u - 0x10000 if u >= 0x8000 else u
    if data_type in (41, 42):
        return s / 100.0
    if data_type in (43, 44):
        return u / 10.0
    if data_type in (36, 40):
        return s / 1000.0
    return (u - 32768) / 100.0  # dBZ2


def vvp_levels(count):
    """Level records and their fields: varied signed and unsigned codes; level
    2 has no wind samples, level 3 a dbz of 0x7FFF, level 4 no reflectivity
    samples."""
    records, levels = bytearray(), []
    for i in range(count):
        wind = 0 if i == 2 else 10 + i
        refl = 0 if i == 4 else 20 + i
        codes = {}
        for name, (_, offset, data_type, _) in VVP_FIELDS.items():
            if data_type in (43, 44):
                codes[offset] = (i * 137 + offset) % 3600
            elif data_type == 9:
                codes[offset] = 32768 + 1000 + i * 25 - offset
            else:
                codes[offset] = ((i * 97 + offset * 13) % 4000 - 2000) & 0xFFFF
        if i == 3:
            codes[50] = 0x7FFF
        r = bytearray(84)
        struct.pack_into("<iii", r, 0, wind, 1000 + i * 2500, refl)
        for offset, code in codes.items():
            struct.pack_into("<H", r, offset, code)
        struct.pack_into("<H", r, 36, 0x1234)  # bytes nobody reads
        records += r
        levels.append((wind, 1000 + i * 2500, refl, codes))
    return bytes(records), levels


def vvp_case(flags, count):
    records, levels = vvp_levels(count)
    info = {"min_range": 500000, "max_range": 4000000, "low_height": 10000, "high_height": 1010000,
            "levels": count, "vvp_flags": flags}
    o, data = make(product_type="VVP", data_type=2, info=info, prf_ratio=1, data=records)
    used = min(count, 100)
    end = to_utc(o["time"], o["zone"])
    start = to_utc(o["volume_time"], o["zone"])
    nyquist = np.float32(o["prf"] * o["wavelength"] / 40000.0) * 2
    groups = root_groups(o, "VP", start, end, extra_how={
        "minrange": F(5.0), "maxrange": F(40.0), "NI": F(nyquist), "dealiased": I(1 if flags & 0x80000000 else 0)})
    groups["/where"] = {"lon": F(bin4_deg(25.0), 1e-5), "lat": F(bin4_deg(60.0), 1e-5), "height": F(120.0),
                        "levels": I(used), "interval": F((1010000 - 10000) / (count * 100.0))}
    groups["/profile1"] = {}
    groups["/profile1/what"] = {
        "product": S("WRWP"), "startdate": S(date_text(start)), "starttime": S(time_text(start)),
        "enddate": S(date_text(end)), "endtime": S(time_text(end)),
        "gain": F(1.0), "offset": F(0.0), "nodata": F(-9998.0), "undetect": F(-9999.0)}
    datasets = {
        "/profile1/height": ("<f4", np.array([lv[1] / 100.0 for lv in levels[:used]], dtype=np.float32)),
        "/profile1/n": ("<i4", np.array([lv[0] for lv in levels[:used]], dtype=np.int32)),
    }
    for name, (bit, offset, data_type, wind) in VVP_FIELDS.items():
        if not flags & bit:
            continue
        values = []
        for wind_n, _, refl_n, codes in levels[:used]:
            samples = wind_n if wind else refl_n
            code = codes[offset]
            values.append(-9999.0 if samples <= 0 or code == 0x7FFF else vvp_decode(code, data_type))
        datasets["/profile1/" + name] = ("<f4", np.array(values, dtype=np.float32))
    return data, groups, datasets


CASES = {
    "ppi8": case_ppi8,
    "cappi16": case_cappi16,
    "composite3": case_composite3,
    "max": case_max,
    "rhi": case_rhi,
    "xsect": case_xsect,
    "vvp_ff_dd": lambda: vvp_case(0x0005, 8),
    "vvp_ff": lambda: vvp_case(0x0001, 8),
    "vvp_dd": lambda: vvp_case(0x0004, 8),
    # Every quantity, dealiased, and more levels than the file holds.
    "vvp_all": lambda: vvp_case(0x1FEFF | 0x80000000, 120),
}


def main(argv):
    if len(argv) != 3 or argv[2] not in CASES:
        print("usage: test_writer_check.py H5EXPORT CASE (%s)" % ", ".join(CASES))
        return 2
    product, groups, datasets = CASES[argv[2]]()
    with tempfile.TemporaryDirectory(prefix="h5writer.") as work:
        out = run_h5export(argv[1], product, work)
        if out is not None:
            check_file(out, groups, datasets)
    for text in failures:
        print(text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
