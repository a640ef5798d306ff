#!/usr/bin/python3
"""Independent check of a Universal Format file, from the public description
of the format (Barnes 1980, Bull. Amer. Meteor. Soc. 61): every record is
checked and dumped as text.

    /usr/bin/python3 uf_check.py FILE

Standard output: one "record" line per record, one "field" line per field
with its values.  A fault prints "FAULT record N: text" on standard error
and exits 1 (after the records before it were dumped).

Word numbers below are 1-based, as the format counts them.
"""
import calendar
import struct
import sys

MISSING = -32768
SWEEP_MODES = range(0, 8)  # calibration, PPI, coplane, RHI, vertical, target, manual, idle


class Fault(Exception):
    pass


def text(words):
    return b"".join(struct.pack(">H", w & 0xFFFF) for w in words).decode("latin-1")


def label(words):
    """Text words as one token: blanks shown as underscores."""
    return text(words).replace(" ", "_")


def check_record(number, rec, state, out):
    n = len(rec) // 2
    w = struct.unpack(">%dh" % n, rec)  # signed

    def word(p):  # 1-based
        if p < 1 or p > n:
            raise Fault("word %d outside the record of %d words" % (p, n))
        return w[p - 1]

    if text([word(1)]) != "UF":
        raise Fault("word 1 is not 'UF'")
    if word(2) != n:
        raise Fault("record length word %d, record holds %d words" % (word(2), n))
    opt, local, data = word(3), word(4), word(5)
    for name, p in (("optional", opt), ("local-use", local), ("data-header", data)):
        if p < 46 or p > n:
            raise Fault("%s header position %d outside 46..%d" % (name, p, n))
    if local > data:
        raise Fault("local-use position %d after the data header %d" % (local, data))
    if opt != local and (opt + 14 > local or opt + 14 > n + 1):
        raise Fault("optional header at %d has not its 14 words before %d" % (opt, local))

    lat = [word(19), word(20), word(21)]
    lon = [word(22), word(23), word(24)]
    for name, dms in (("latitude", lat), ("longitude", lon)):
        if abs(dms[1]) >= 60 or abs(dms[2]) >= 60 * 64:
            raise Fault("%s minutes or seconds out of range: %r" % (name, dms))
        signs = {d > 0 for d in dms if d != 0}
        if len(signs) > 1:
            raise Fault("%s words of mixed sign: %r" % (name, dms))
    year, month, day, hour, minute, second = (word(p) for p in range(26, 32))
    full_year = year if year >= 1900 else (year + 2000 if year < 50 else year + 1900)
    if not (1 <= month <= 12) or not (1 <= day <= calendar.monthrange(full_year, month)[1]):
        raise Fault("invalid date %d-%d-%d" % (year, month, day))
    if not (0 <= hour <= 23 and 0 <= minute <= 59 and 0 <= second <= 59):
        raise Fault("invalid time %d:%d:%d" % (hour, minute, second))
    if text([word(32)]) != "UT":
        raise Fault("time zone %r, not 'UT'" % text([word(32)]))
    mode = word(35)
    if mode not in SWEEP_MODES:
        raise Fault("unknown sweep mode %d" % mode)
    if word(45) != MISSING:
        raise Fault("missing-value word %d" % word(45))
    sweep = word(10)
    fixed = word(36)
    if state.get("sweep") is not None:
        if sweep < state["sweep"]:
            raise Fault("sweep number %d after %d" % (sweep, state["sweep"]))
        if sweep == state["sweep"] and fixed != state["fixed"]:
            raise Fault("fixed angle %d changes within sweep %d (was %d)" % (fixed, sweep, state["fixed"]))
    state["sweep"], state["fixed"] = sweep, fixed

    out.append(
        "record n=%d length=%d positions=%d,%d,%d physical=%d volume=%d ray=%d in_ray=%d sweep=%d "
        "radar=%s site=%s lat=%d,%d,%d lon=%d,%d,%d height=%d time=%04d-%02d-%02dT%02d:%02d:%02d zone=%s "
        "az=%d el=%d mode=%d fixed=%d rate=%d generated=%d-%d-%d facility=%s missing=%d"
        % (number, n, opt, local, data, word(6), word(7), word(8), word(9), sweep,
           label(w[10:14]), label(w[14:18]), *lat, *lon, word(25), year, month, day, hour, minute, second,
           label([word(32)]), word(33), word(34), mode, fixed, word(37), word(38), word(39), word(40),
           label(w[40:44]), word(45)))
    if opt != local:
        out.append("optional project=%s baseline=%d,%d volume_time=%02d:%02d:%02d tape=%s flag=%d"
                   % (label(w[opt - 1:opt + 3]), word(opt + 4), word(opt + 5), word(opt + 6), word(opt + 7),
                      word(opt + 8), label(w[opt + 8:opt + 12]), word(opt + 13)))

    in_ray, records_in_ray, fields = word(data), word(data + 1), word(data + 2)
    if fields < 1 or fields > in_ray or records_in_ray < 1:
        raise Fault("data header counts: %d fields in ray, %d records, %d fields here"
                    % (in_ray, records_in_ray, fields))
    if data + 2 + 2 * fields > n:
        raise Fault("data header of %d fields runs past the record" % fields)
    for f in range(fields):
        name = text([word(data + 3 + 2 * f)])
        header = word(data + 4 + 2 * f)
        if len(name) != 2 or not all(33 <= ord(c) <= 126 for c in name):
            raise Fault("field %d name %r not two printable letters" % (f + 1, name))
        if header < 46 or header > n:
            raise Fault("field %s header position %d outside the record" % (name, header))
        position = word(header)
        header_words = position - header
        if header_words not in (19, 21):
            raise Fault("field %s has %d header words before its data" % (name, header_words))
        scale, km, adjust, spacing, gates = (word(header + i) for i in range(1, 6))
        if scale == 0:
            raise Fault("field %s scale 0" % name)
        if gates < 0 or position + gates - 1 > n:
            raise Fault("field %s data (%d gates at %d) runs past the record of %d words"
                        % (name, gates, position, n))
        if word(header + 18) != 16:
            raise Fault("field %s has %d bits per gate" % (name, word(header + 18)))
        velocity = ""
        if header_words == 21:
            velocity = " nyquist=%d flag=%d" % (word(header + 19), word(header + 20))
        values = w[position - 1:position - 1 + gates]
        out.append(
            "field name=%s header=%d data=%d scale=%d range_km=%d range_m=%d spacing=%d gates=%d depth=%d "
            "hbeam=%d vbeam=%d bandwidth=%d polarization=%d wavelength=%d samples=%d threshold=%s,%d,%d edit=%s "
            "prt=%d bits=%d%s values=%s"
            % (name, header, position, scale, km, adjust, spacing, gates, word(header + 6), word(header + 7),
               word(header + 8), word(header + 9), word(header + 10), word(header + 11), word(header + 12),
               label([word(header + 13)]), word(header + 14), word(header + 15), label([word(header + 16)]),
               word(header + 17), word(header + 18), velocity, ",".join(str(v) for v in values)))


def main(path):
    data = open(path, "rb").read()
    at, number, out, state = 0, 0, [], {}
    try:
        while at < len(data):
            number += 1
            if at + 4 > len(data):
                raise Fault("partial length word")
            (length,) = struct.unpack(">i", data[at:at + 4])
            if length <= 0 or length % 2:
                raise Fault("record length %d bytes is not a positive even number" % length)
            if at + 8 + length > len(data):
                raise Fault("record of %d bytes runs past the file" % length)
            rec = data[at + 4:at + 4 + length]
            (after,) = struct.unpack(">i", data[at + 4 + length:at + 8 + length])
            if after != length:
                raise Fault("length before %d and after %d differ" % (length, after))
            check_record(number, rec, state, out)
            at += 8 + length
    except Fault as fault:
        sys.stdout.write("".join(line + "\n" for line in out))
        sys.stderr.write("FAULT record %d: %s\n" % (number, fault))
        return 1
    sys.stdout.write("".join(line + "\n" for line in out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
