#!/usr/bin/python3
"""Independent check of a NEXRAD Archive II volume made of legacy digital
radar data messages (message type 1, fixed 2432-byte frames), written from
the public Interface Control Documents (Archive II/User 2620010, RDA/RPG
2620002, editions describing message 1).

    /usr/bin/python3 archive2_check.py FILE

Standard output: a "volume" line, then one "message" line per message with
its header words and the coded gates of each moment.  A fault prints
"FAULT message N: text" on standard error and exits 1.
"""
import struct
import sys

FRAME = 2432
MOMENT_AREA = 2300   # bytes of gates a message can hold
DATA_HEADER = 28     # pointers count from here


class Fault(Exception):
    pass


def decode(code, kind, resolution):
    if code == 0:
        return "BT"  # below threshold
    if code == 1:
        return "RF"  # range folded
    if kind == "ref":
        return "%g" % ((code - 2) / 2.0 - 32.0)
    if kind == "vel" and resolution == 4:
        return "%g" % ((code - 2) - 127.0)
    return "%g" % ((code - 2) / 2.0 - 63.5)


def main(path):
    data = open(path, "rb").read()
    out = []
    index = 0
    try:
        if len(data) < 24 or (len(data) - 24) % FRAME:
            raise Fault("file size %d is not 24 + 2432 k" % len(data))
        head = data[:24]
        name = head[:12].decode("latin-1")
        if not (name.startswith("ARCHIVE2.") and name[9:12].isdigit()):
            raise Fault("volume header name %r" % name)
        vdate, vms = struct.unpack(">II", head[12:20])
        if vdate < 1 or vms >= 86400000:
            raise Fault("volume date %d / milliseconds %d" % (vdate, vms))
        out.append("volume name=%s date=%d ms=%d" % (name, vdate, vms))
        count = (len(data) - 24) // FRAME
        messages = [data[24 + i * FRAME:24 + (i + 1) * FRAME] for i in range(count)]
        previous_seq = None
        previous_elevation = None
        group = []  # (index, status) of the current elevation

        def close_group(last_of_file):
            for pos, (i, status) in enumerate(group):
                first_pos, last_pos = pos == 0, pos == len(group) - 1
                allowed = set()
                if len(group) == 1:
                    allowed = {2}
                    if last_of_file:
                        allowed.add(4)
                elif first_pos:
                    allowed = {0, 3} if i == 0 else {0}
                elif last_pos:
                    allowed = {2, 4} if last_of_file else {2}
                else:
                    allowed = {1}
                if status not in allowed:
                    raise Fault("radial status %d at message %d (allowed %s)" % (status, i + 1, sorted(allowed)))

        for i, m in enumerate(messages):
            index = i + 1
            if m[:12] != bytes(12):
                raise Fault("first 12 bytes not zero")
            size, channel, mtype, seq, date, ms, segments, segment = struct.unpack(">HBBHHIHH", m[12:28])
            if size != 1208 or channel != 0 or mtype != 1:
                raise Fault("size %d, channel %d, type %d" % (size, channel, mtype))
            if segments != 1 or segment != 1:
                raise Fault("segments %d / %d" % (segment, segments))
            if previous_seq is not None and seq != (previous_seq + 1) % 32768:
                raise Fault("sequence %d after %d" % (seq, previous_seq))
            previous_seq = seq
            (r_ms, r_date, unamb, az, aznum, status, el, elnum, srange, drange, ssize, dsize, sgates, dgates,
             sector) = struct.unpack(">IHHHHHHHhhHHHHH", m[28:60])
            (ref_ptr, vel_ptr, wid_ptr, resolution, vcp) = struct.unpack(">HHHHH", m[64:74])
            (nyquist, attenuation) = struct.unpack(">Hh", m[88:92])
            if r_ms != ms or r_date != date:
                raise Fault("data header time %d/%d differs from message header %d/%d" % (r_date, r_ms, date, ms))
            if date < 1 or ms >= 86400000:
                raise Fault("ray date %d / milliseconds %d" % (date, ms))
            if sgates > 460 or dgates > 920:
                raise Fault("%d surveillance / %d Doppler gates" % (sgates, dgates))
            if resolution not in (2, 4):
                raise Fault("velocity resolution %d" % resolution)
            if elnum != previous_elevation:
                if previous_elevation is not None:
                    if elnum < previous_elevation:
                        raise Fault("elevation number %d after %d" % (elnum, previous_elevation))
                    close_group(False)
                group = []
                previous_elevation = elnum
            if aznum != len(group) + 1:
                raise Fault("azimuth number %d, expected %d" % (aznum, len(group) + 1))
            group.append((i, status))
            moments = []
            for kind, pointer, gates in (("ref", ref_ptr, sgates), ("vel", vel_ptr, dgates), ("width", wid_ptr, dgates)):
                if pointer == 0:
                    moments.append("%s=-" % kind)
                    continue
                start = pointer - 100
                if pointer < 100 or start + gates > MOMENT_AREA:
                    raise Fault("%s pointer %d with %d gates outside the moment area" % (kind, pointer, gates))
                at = DATA_HEADER + pointer
                codes = list(m[at:at + gates])
                moments.append("%s=%s %s_values=%s" % (kind, ",".join(str(c) for c in codes), kind,
                                                        ",".join(decode(c, kind, resolution) for c in codes)))
            out.append(
                "message n=%d seq=%d date=%d ms=%d unambiguous=%d az=%d aznum=%d status=%d el=%d elnum=%d "
                "srange=%d drange=%d ssize=%d dsize=%d sgates=%d dgates=%d sector=%d refptr=%d velptr=%d "
                "widptr=%d resolution=%d vcp=%d nyquist=%d attenuation=%d %s"
                % (index, seq, date, ms, unamb, az, aznum, status, el, elnum, srange, drange, ssize, dsize, sgates,
                   dgates, sector, ref_ptr, vel_ptr, wid_ptr, resolution, vcp, nyquist, attenuation, " ".join(moments)))
        if group:
            close_group(True)
    except Fault as fault:
        sys.stdout.write("".join(line + "\n" for line in out))
        sys.stderr.write("FAULT message %d: %s\n" % (index, fault))
        return 1
    sys.stdout.write("".join(line + "\n" for line in out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
