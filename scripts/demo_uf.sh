#!/usr/bin/env bash
# The road of one radar volume: builds the project, generates a sample
# Universal Format volume (reflectivity "CZ" and velocity "VR" over a few
# storm cells), brings it into the system with ufimport (a raw product),
# converts that with h5export into an ODIM HDF5 polar volume, and lists the
# file's structure.
#
# Usage: scripts/demo_uf.sh      (run from anywhere; builds in ./build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake -S . -B build -G Ninja
cmake --build build --target ufimport h5export make_uf_sample nimb_catalogues

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf" "$work/log" "$work/temp"

# Four sweeps of 360 rays and 400 gates of 250 m.
build/tests/support/make_uf_sample "$work/sample.uf" 4 360 400 250
echo "sample UF volume: $(stat -c %s "$work/sample.uf") bytes"

# The UF station name is "SAMPLE" padded to eight characters: match it with
# a pattern.
cat > "$work/conf/ufimport.conf" <<CONF
LOG TERM
VERBOSE
SITE SAMPLE* Sample 0 UTC UTC
TASK SAMPLE* PPI 0.5 SAMPLE_VOL
CONF
cat > "$work/conf/h5export.conf" <<CONF
LOG TERM
SITE 2975 SAMPLE_RADAR Sample* 0 Sample SMP 0 UTC UTC 0
CONF

# NIMB_NLS: the build's message catalogues, so a problem reported as a status
# code reads as text.
export NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ NIMB_TEMP=$work/temp/ NIMB_NLS=$root/build/nls/
build/programs/ufimport/ufimport -if:sample.uf -ip:"$work/sample.uf" -op:"$work/sample.raw"
echo "ufimport wrote a raw product of $(stat -c %s "$work/sample.raw") bytes"
build/programs/h5export/h5export -ip:"$work/sample.raw" -op:"$work/sample.h5"
echo "h5export wrote $(stat -c %s "$work/sample.h5") bytes:"

/usr/bin/python3 - "$work/sample.h5" <<'PY'
import sys
import h5py

def text(v):
    return v.decode() if isinstance(v, bytes) else v

with h5py.File(sys.argv[1], "r") as f:
    what, where = f["what"].attrs, f["where"].attrs
    print("%s %s %s %s, site %.3f N %.3f E, %d scans" % (text(what["object"]), text(what["version"]),
          text(what["date"]), text(what["time"]), where["lat"], where["lon"], what["sets"]))
    for name in sorted((k for k in f if k.startswith("scan")), key=lambda k: int(k[4:])):
        s = f[name]
        w = s["what"].attrs
        print("  /%-7s %-5s elevation %5.2f  %s x %s  %s %s  gain %.4f offset %.3f" % (
            name, text(w["quantity"]), s["where"].attrs["angle"], s["data"].shape[0], s["data"].shape[1],
            text(w["startdate"]), text(w["starttime"]), w["gain"], w["offset"]))
PY
