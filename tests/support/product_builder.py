#!/usr/bin/python3
"""Builds NIMB product files (and raw-product headers) for tests and demos.

A product is the 640-byte little-endian product header followed by its data:
z layers of y rows of x values, bottom row first, each value as wide as the
data type (1 or 2 bytes).  The header size field is 640 + the data bytes.  A
RAW product is 6144-byte records: record 0 holds the header, the rest are the
given body (zero records by default); its size field is records x 6144.

The layout here is written from the record tables byte by byte and shares
nothing with the C++ structs, so it is a second reading of the format.

Command line:
  product_builder.py [options] OUTPUT          OUTPUT "-" writes standard output

  --type NAME|CODE        product type (PPI, CAPPI, RAW, ... or 1..34); default PPI
  --data-type CODE        data type of the values (default 2, dBZ)
  --source-data-type CODE (default: the data type)
  --size X Y [Z]          pixels (default 10 8 1)
  --pixel X Y [Z]         pixel size, cm (default 100000 100000 100000)
  --radar X Y [Z]         radar position, 1/1000 pixel (default: the centre)
  --projection NAME|CODE  AED, MERCATOR, ... or 0..7 (default 0)
  --site TEXT             site name at 406, and at 422 unless --site2 is given
  --site2 TEXT            second site name at 422 (default: the site name)
  --source TEXT  --name TEXT  --task TEXT
  --time T                data and nominal time, "YYYY-MM-DDTHH:MM:SS[.mmm]"
  --time-flags N          imills flag bits of the data time (default 0x800, UTC)
  --volume-time T  --generation-time T   (defaults: data time; 2004-06-01T12:05:00)
  --zone MIN  --local-zone MIN  --zone-name TEXT   minutes west of UTC, name
  --lat DEG  --lon DEG  --proj-lat DEG  --proj-lon DEG
  --ground-height M  --antenna-height M  --radar-height M
  --prf HZ  --wavelength HUNDREDTHS_CM  --prf-ratio N  --pulse-width N
  --samples N  --polarization N  --law A B  --flags N  --sites N  --gauges N
  --ingest-flags N        flag word of the ingest header at offset 560 (default 0)
  --count N               accumulation count N at offset 502 (default 1)
  --info KEY=VALUE        product-specific field, repeatable; keys by type:
                          PPI elevation (deg); RHI azimuth (deg); CAPPI height,
                          pseudo; XSECT azimuth, x_distance, y_distance; TOPS
                          threshold; RAIN1/RAINN rain_flags, span_hours; VVP
                          min_range, max_range, low_height, high_height,
                          levels, vvp_flags; VIL bottom, top; CATCH span_hours;
                          RAW mask (comma list of types), last_bin_range,
                          width_conversion, single_sweep; MAX side_panel; WIND,
                          BEAM, TDWR extent; GAGE span_seconds, gauge_flags;
                          SRI surface_height; NDOP ndop_height
  --colors FLAGS,START,STEP,COUNT,SET[,LEVEL...]   colour scale
  --pattern P             zero | ramp | rows | const:N | random:SEED (default ramp)
  --value-bytes N         bytes per value (default from the data type)
  --raw-records N         records of a RAW product (default 2)
  --gauge NAME,LAT,LON,RAIN_CODE[,QUALITY,FLAGS,ZR_A,ZR_B,CORRECTION]
                          one 40-byte gauge record (repeatable; codes as
                          unsigned 16-bit, 0xFFFF for none); the records are
                          the data, with the gauge count (618) and size word
  --negative KIND         short-file | bad-header-id | bad-config-id |
                          size-mismatch | short-data | unknown-type |
                          unknown-data-type | zero-pixel

As a module:
  import product_builder as pb
  data = pb.build(product_type="CAPPI", size=(4, 3, 1), info={"height": 150000})
  header = pb.header(product_type="PPI", info={"elevation": 0.5})   # 640 bytes
  open(path, "wb").write(data)
  gage = pb.with_gauges(pb.build(product_type="GAGE", size=(480, 480), data=b""),
                        [{"name": "G1", "lat": 60.2, "lon": 24.5, "rain_code": 1234}])
Keyword names are those of DEFAULTS below.
"""

import argparse
import datetime
import math
import random
import struct
import sys

HEADER_SIZE = 640
RAW_RECORD_SIZE = 6144

PRODUCT_TYPES = {
    "PPI": 1, "RHI": 2, "CAPPI": 3, "XSECT": 4, "TOPS": 5, "TRACK": 6, "RAIN1": 7,
    "RAINN": 8, "VVP": 9, "VIL": 10, "SHEAR": 11, "WARN": 12, "CATCH": 13, "RTI": 14,
    "RAW": 15, "MAX": 16, "USER": 17, "VUSER": 18, "OTHER": 19, "STAT": 20, "SLINE": 21,
    "WIND": 22, "BEAM": 23, "TEXT": 24, "FCAST": 25, "NDOP": 26, "IMAGE": 27, "COMP": 28,
    "TDWR": 29, "GAGE": 30, "DWELL": 31, "SRI": 32, "BASE": 33, "HMAX": 34,
}

PROJECTIONS = {"AED": 0, "MERCATOR": 1, "POLSTEREO": 2, "UTM": 3, "PERSPECTIVE": 4,
               "EDC": 5, "GNOMONIC": 6, "GAUSS": 7}

SIXTEEN_BIT_TYPES = set(range(8, 14)) | {15} | set(range(20, 25)) | {26, 28, 30, 33, 36, 37} \
    | set(range(40, 46)) | {47, 49, 51, 53}

DEFAULTS = {
    "product_type": "PPI",
    "data_type": 2,
    "source_data_type": None,
    "size": (10, 8, 1),
    "pixel": (100000, 100000, 100000),
    "radar": None,
    "projection": 0,
    "site": "TESTSITE",
    "site2": None,
    "source": "PRODBUILDER",
    "name": "TEST",
    "task": None,
    "time": (2004, 6, 1, 12, 0, 0, 0),
    "time_flags": 0x0800,
    "volume_time": None,
    "generation_time": (2004, 6, 1, 12, 5, 0, 0),
    "zone": 0,
    "local_zone": 0,
    "zone_name": "UTC",
    "lat": 0.0,
    "lon": 0.0,
    "proj_lat": 0.0,
    "proj_lon": 0.0,
    "ground_height": 0,
    "antenna_height": 0,
    "radar_height": 0,
    "prf": 500,
    "wavelength": 500,
    "prf_ratio": 0,
    "pulse_width": 0,
    "samples": 0,
    "polarization": 0,
    "law": (0, 0),
    "flags": 0,
    "sites": 0,
    "ingest_flags": 0,
    "gauges": 0,
    "count": 1,
    "info": None,
    "colors": None,
    "pattern": "ramp",
    "value_bytes": None,
    "raw_records": 2,
    "raw_body": None,
    "data": None,
    "negative": None,
}

NEGATIVE_KINDS = ("short-file", "bad-header-id", "bad-config-id", "size-mismatch", "short-data",
                  "unknown-type", "unknown-data-type", "zero-pixel")

# Product-specific fields: key -> (header offset, struct format, conversion).
def _bin2(deg):
    return int(math.floor(float(deg) * 182.04444444444445 + 0.5)) & 0xFFFF


def _bin2_signed(deg):
    v = _bin2(deg)
    return v - 0x10000 if v >= 0x8000 else v


def _bin4(deg):
    r = math.fmod(float(deg), 360.0)
    if r < 0:
        r += 360.0
    v = (2 * int(math.floor(r * 5965232.355555556 + 0.5))) & 0xFFFFFFFF
    return v - 0x100000000 if v >= 0x80000000 else v


_INT = int

SPECIFIC = {
    1: {"elevation": (176, "<h", _bin2_signed)},
    2: {"azimuth": (176, "<H", _bin2)},
    3: {"height": (180, "<i", _INT), "pseudo": (184, "<h", _INT)},
    4: {"azimuth": (176, "<H", _bin2), "x_distance": (188, "<i", _INT), "y_distance": (192, "<i", _INT)},
    5: {"threshold": (180, "<h", _INT)},
    7: {"rain_flags": (184, "<h", _INT)},
    8: {"rain_flags": (184, "<h", _INT), "span_hours": (186, "<h", _INT)},
    9: {"min_range": (176, "<i", _INT), "max_range": (180, "<i", _INT), "low_height": (184, "<i", _INT),
        "high_height": (188, "<i", _INT), "levels": (192, "<h", _INT), "vvp_flags": (200, "<I", _INT)},
    10: {"bottom": (180, "<i", _INT), "top": (184, "<i", _INT)},
    13: {"span_hours": (180, "<i", _INT)},
    15: {"last_bin_range": (180, "<i", _INT), "width_conversion": (184, "<i", _INT),
         "single_sweep": (188, "<I", _INT)},
    16: {"side_panel": (188, "<i", _INT)},
    22: {"extent": (188, "<i", _INT)},
    23: {"extent": (180, "<i", _INT)},
    26: {"ndop_height": (228, "<i", _INT)},
    29: {"extent": (180, "<i", _INT)},
    30: {"span_seconds": (176, "<i", _INT), "gauge_flags": (180, "<i", _INT)},
    32: {"surface_height": (192, "<h", _INT)},
}

# RAW: data_type_mask word 0 at 176, words 1..5 at 196..212.
MASK_OFFSETS = (176, 196, 200, 204, 208, 212)


def mask_words(types):
    """Six mask words for a list of data types (word 1 is never used)."""
    words = [0] * 6
    for t in types:
        t = int(t)
        if not 0 <= t < 160:
            continue
        word = 0 if t < 32 else t // 32 + 1
        words[word] |= 1 << (t % 32)
    return words


def product_type_code(value):
    if isinstance(value, int):
        return value
    text = str(value).upper()
    return PRODUCT_TYPES[text] if text in PRODUCT_TYPES else int(text, 0)


def projection_code(value):
    if isinstance(value, int):
        return value
    text = str(value).upper()
    return PROJECTIONS[text] if text in PROJECTIONS else int(text, 0)


def value_bytes_of(data_type, product_type):
    if product_type == PRODUCT_TYPES["NDOP"]:
        return 12
    return 2 if data_type in SIXTEEN_BIT_TYPES else 1


def parse_time(text):
    """"YYYY-MM-DDTHH:MM:SS[.mmm]" -> (y, mo, d, h, mi, s, ms)."""
    main, _, frac = text.partition(".")
    t = datetime.datetime.strptime(main, "%Y-%m-%dT%H:%M:%S")
    ms = int((frac + "000")[:3]) if frac else 0
    return (t.year, t.month, t.day, t.hour, t.minute, t.second, ms)


def _put(buf, offset, fmt, value):
    struct.pack_into(fmt, buf, offset, value)


def _put_text(buf, offset, text, length, pad=b" "):
    raw = text.encode("latin-1")[:length] if isinstance(text, str) else bytes(text)[:length]
    buf[offset:offset + length] = raw + pad * (length - len(raw))


def _put_time(buf, offset, t, flags):
    y, mo, d, h, mi, s, ms = t
    struct.pack_into("<IHHHH", buf, offset, h * 3600 + mi * 60 + s, (ms & 0x3FF) | flags, y, mo, d)


def _options(kw):
    unknown = set(kw) - set(DEFAULTS)
    if unknown:
        raise TypeError("unknown product_builder options: " + ", ".join(sorted(unknown)))
    o = dict(DEFAULTS)
    o.update({k: v for k, v in kw.items() if v is not None})
    o["product_type"] = product_type_code(o["product_type"])
    o["projection"] = projection_code(o["projection"])
    size = tuple(o["size"]) + (1,) * (3 - len(o["size"]))
    pixel = tuple(o["pixel"]) + (100000,) * (3 - len(o["pixel"]))
    o["size"], o["pixel"] = size, pixel
    if o["radar"] is None:
        o["radar"] = (size[0] * 500, size[1] * 500, 0)
    else:
        o["radar"] = tuple(o["radar"]) + (0,) * (3 - len(o["radar"]))
    if o["source_data_type"] is None:
        o["source_data_type"] = o["data_type"]
    if o["task"] is None:
        o["task"] = o["name"]
    if o["volume_time"] is None:
        o["volume_time"] = o["time"]
    if o["value_bytes"] is None:
        o["value_bytes"] = value_bytes_of(o["data_type"], o["product_type"])
    if o["negative"] is not None and o["negative"] not in NEGATIVE_KINDS:
        raise ValueError("unknown negative variant: %s" % o["negative"])
    return o


def header(**kw):
    """The 640-byte product header as a bytearray (size field 640)."""
    return _header(_options(kw))


def _header(o):
    b = bytearray(HEADER_SIZE)
    # structure_header of the product_header and of the product_configuration
    struct.pack_into("<hhihh", b, 0, 27, 8, HEADER_SIZE, 0, 1)
    struct.pack_into("<hhihh", b, 12, 26, 6, 320, 0, 1)
    _put(b, 24, "<H", o["product_type"])
    _put_time(b, 32, o["generation_time"], 0x0800)
    _put_time(b, 44, o["time"], o["time_flags"])
    _put_time(b, 56, o["time"], o["time_flags"])
    _put_text(b, 74, o["name"], 12)
    _put_text(b, 86, o["task"], 12)
    _put(b, 98, "<H", o["flags"])
    struct.pack_into("<iii", b, 100, *o["pixel"])
    struct.pack_into("<iii", b, 112, *o["size"])
    struct.pack_into("<iii", b, 124, *o["radar"])
    _put(b, 142, "<H", o["data_type"])
    _put(b, 156, "<H", o["source_data_type"])
    _put(b, 158, "<B", o["projection"])
    struct.pack_into("<ii", b, 164, *o["law"])
    _put_specific(b, o)
    if o["colors"] is not None:
        c = list(o["colors"])
        flags, start, step, count, cset = c[:5]
        levels = (c[5:] + [0] * 16)[:16]
        struct.pack_into("<iiihh", b, 284, flags, start, step, count, cset)
        struct.pack_into("<16h", b, 300, *levels)
    _put_text(b, 332, o["source"], 16)
    _put_text(b, 348, "8.08", 8, b"\0")
    _put_text(b, 356, "8.08", 8, b"\0")
    _put_time(b, 364, o["volume_time"], o["time_flags"])
    _put(b, 404, "<h", o["local_zone"])
    _put_text(b, 406, o["site"], 16)
    _put_text(b, 422, o["site"] if o["site2"] is None else o["site2"], 16)
    _put(b, 438, "<h", o["zone"])
    _put(b, 440, "<i", _bin4(o["lat"]))
    _put(b, 444, "<i", _bin4(o["lon"]))
    _put(b, 448, "<h", o["ground_height"])
    _put(b, 450, "<h", o["antenna_height"])
    _put(b, 452, "<i", o["prf"])
    _put(b, 456, "<i", o["pulse_width"])
    _put(b, 462, "<H", o["prf_ratio"])
    _put(b, 464, "<h", o["samples"])
    _put_text(b, 466, "", 12)
    _put(b, 480, "<i", o["wavelength"])
    _put(b, 502, "<h", o["count"])
    _put(b, 504, "<h", o["polarization"])
    _put(b, 560, "<i", o["ingest_flags"])
    _put(b, 564, "<I", o["sites"])
    _put(b, 572, "<i", _bin4(o["proj_lat"]))
    _put(b, 576, "<i", _bin4(o["proj_lon"]))
    _put(b, 616, "<h", o["radar_height"])
    _put(b, 618, "<h", o["gauges"])
    _put_text(b, 624, o["zone_name"], 8, b"\0")
    return b


def _put_specific(b, o):
    info = dict(o["info"] or {})
    fields = SPECIFIC.get(o["product_type"], {})
    if o["product_type"] == PRODUCT_TYPES["RAW"] and "mask" in info:
        types = info.pop("mask")
        if isinstance(types, str):
            types = [int(t, 0) for t in types.split(",") if t]
        for offset, word in zip(MASK_OFFSETS, mask_words(types)):
            _put(b, offset, "<I", word)
    for key, value in info.items():
        if key not in fields:
            raise ValueError("no field %r in the specific information of product type %d"
                             % (key, o["product_type"]))
        offset, fmt, convert = fields[key]
        if isinstance(value, str) and convert is _INT:
            value = int(value, 0)
        elif isinstance(value, str):
            value = float(value)
        _put(b, offset, fmt, convert(value))


def data_bytes(o):
    """The product data for the options' sizes and pattern."""
    if o["data"] is not None:
        return bytes(o["data"])
    x, y, z = o["size"]
    count = x * y * z
    width = o["value_bytes"]
    pattern = str(o["pattern"])
    limit = 1 << (8 * min(width, 4))
    if pattern == "zero":
        values = [0] * count
    elif pattern == "ramp":
        values = [i % limit for i in range(count)]
    elif pattern == "rows":
        values = [(i // x) % y % limit for i in range(count)]
    elif pattern.startswith("const:"):
        values = [int(pattern[6:], 0) % limit] * count
    elif pattern.startswith("random:"):
        rng = random.Random(int(pattern[7:], 0))
        values = [rng.randrange(limit) for _ in range(count)]
    else:
        raise ValueError("unknown data pattern: %s" % pattern)
    if width == 1:
        return bytes(values)
    if width == 2:
        return struct.pack("<%dH" % count, *values)
    return b"".join(v.to_bytes(4, "little") + bytes(width - 4) for v in values)


def build(**kw):
    """A whole product file (or RAW product) as bytes."""
    o = _options(kw)
    b = _header(o)
    if o["product_type"] == PRODUCT_TYPES["RAW"]:
        records = max(1, int(o["raw_records"]))
        body = bytes(o["raw_body"] or b"")
        body = body[:(records - 1) * RAW_RECORD_SIZE]
        body += bytes((records - 1) * RAW_RECORD_SIZE - len(body))
        _put(b, 4, "<i", records * RAW_RECORD_SIZE)
        out = bytearray(b) + bytes(RAW_RECORD_SIZE - HEADER_SIZE) + body
    else:
        data = data_bytes(o)
        _put(b, 4, "<i", HEADER_SIZE + len(data))
        out = bytearray(b) + data
    return bytes(_negative(out, o["negative"]))


def _negative(out, kind):
    if kind is None:
        return out
    if kind == "short-file":
        return out[:100]
    if kind == "bad-header-id":
        _put(out, 0, "<h", 26)
    elif kind == "bad-config-id":
        _put(out, 12, "<h", 27)
    elif kind == "size-mismatch":
        _put(out, 4, "<i", len(out) + 1000)
    elif kind == "short-data":
        # The data stop half-way through what the sizes say; the size field
        # matches the file as it is.
        keep = HEADER_SIZE + (len(out) - HEADER_SIZE) // 2
        out = out[:keep]
        _put(out, 4, "<i", keep)
    elif kind == "unknown-type":
        _put(out, 24, "<H", 99)
    elif kind == "unknown-data-type":
        _put(out, 142, "<H", 200)
    elif kind == "zero-pixel":
        _put(out, 100, "<i", 0)
    return out


GAUGE_RECORD_SIZE = 40
GAUGE_DEFAULTS = {"name": "", "lat": 0.0, "lon": 0.0, "rain_code": 0xFFFF, "correction_code": 0,
                  "quality": 0, "flags": 0, "zr_a": 0, "zr_b": 0}


def gauge_record(**kw):
    """One 40-byte gauge record: name (terminated, zero-filled, 16 bytes),
    latitude and longitude (32-bit binary angles, from degrees), rain-rate
    and correction codes (16-bit patterns), quality, flags, Z/R a x 10 and
    b x 1000, six zero bytes."""
    unknown = set(kw) - set(GAUGE_DEFAULTS)
    if unknown:
        raise TypeError("unknown gauge fields: " + ", ".join(sorted(unknown)))
    g = dict(GAUGE_DEFAULTS)
    g.update(kw)
    name = g["name"].encode("latin-1")[:15]
    b = bytearray(GAUGE_RECORD_SIZE)
    b[0:len(name)] = name
    struct.pack_into("<iiHHBBhh", b, 16, _bin4(g["lat"]), _bin4(g["lon"]), g["rain_code"] & 0xFFFF,
                     g["correction_code"] & 0xFFFF, g["quality"], g["flags"], g["zr_a"], g["zr_b"])
    return bytes(b)


def with_gauges(product, gauges):
    """The product with gauge records appended after its bytes (dicts of
    gauge_record fields, or 40-byte records), the gauge count at 618 grown
    by their number and the size word set to the new length."""
    out = bytearray(product)
    for g in gauges:
        out += g if isinstance(g, (bytes, bytearray)) else gauge_record(**g)
    count = struct.unpack_from("<h", out, 618)[0] + len(gauges)
    _put(out, 618, "<h", count)
    _put(out, 4, "<i", len(out))
    return bytes(out)


def _gauge_option(text):
    parts = text.split(",")
    if len(parts) < 4:
        raise argparse.ArgumentTypeError("--gauge needs NAME,LAT,LON,RAIN_CODE")
    keys = ("quality", "flags", "zr_a", "zr_b", "correction_code")
    g = {"name": parts[0], "lat": float(parts[1]), "lon": float(parts[2]), "rain_code": _int(parts[3])}
    for key, value in zip(keys, parts[4:]):
        g[key] = _int(value)
    return g


def _int(text):
    return int(text, 0)


def main(argv=None):
    p = argparse.ArgumentParser(description="Builds a NIMB product file for tests.")
    p.add_argument("output")
    p.add_argument("--type", dest="product_type")
    p.add_argument("--data-type", type=_int)
    p.add_argument("--source-data-type", type=_int)
    p.add_argument("--size", type=_int, nargs="+")
    p.add_argument("--pixel", type=_int, nargs="+")
    p.add_argument("--radar", type=_int, nargs="+")
    p.add_argument("--projection")
    p.add_argument("--site")
    p.add_argument("--site2")
    p.add_argument("--source")
    p.add_argument("--name")
    p.add_argument("--task")
    p.add_argument("--time", type=parse_time)
    p.add_argument("--time-flags", type=_int)
    p.add_argument("--volume-time", type=parse_time)
    p.add_argument("--generation-time", type=parse_time)
    p.add_argument("--zone", type=_int)
    p.add_argument("--local-zone", type=_int)
    p.add_argument("--zone-name")
    for name in ("lat", "lon", "proj-lat", "proj-lon"):
        p.add_argument("--" + name, type=float)
    for name in ("ground-height", "antenna-height", "radar-height", "prf", "wavelength", "prf-ratio",
                 "pulse-width", "samples", "polarization", "flags", "sites", "ingest-flags", "gauges", "count", "value-bytes",
                 "raw-records"):
        p.add_argument("--" + name, type=_int)
    p.add_argument("--law", type=_int, nargs=2)
    p.add_argument("--info", action="append", default=[], metavar="KEY=VALUE")
    p.add_argument("--colors", type=lambda s: [_int(v) for v in s.split(",")])
    p.add_argument("--pattern")
    p.add_argument("--negative", choices=NEGATIVE_KINDS)
    p.add_argument("--gauge", action="append", default=[], type=_gauge_option)
    a = p.parse_args(argv)
    kw = {k: v for k, v in vars(a).items() if k not in ("output", "info", "gauge") and v is not None}
    if a.info:
        kw["info"] = dict(item.split("=", 1) for item in a.info)
    if a.gauge:
        kw["data"] = b""  # the gauge records are the product's data
    try:
        data = build(**kw)
        if a.gauge:
            data = with_gauges(data, a.gauge)
    except (ValueError, KeyError, TypeError) as e:
        print("product_builder: %s" % e, file=sys.stderr)
        return 2
    if a.output == "-":
        sys.stdout.buffer.write(data)
    else:
        with open(a.output, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
