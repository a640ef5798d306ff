#!/usr/bin/env bash
# Times the whole road of a realistic radar volume, UF -> ufimport -> raw
# product -> h5export -> ODIM HDF5, and, in the same run, zlib level-6
# compression of the same scan arrays alone (the deflate floor: the work the
# ODIM file's compression has to do anyway), and prints both and their
# ratio (target 0.7).
#
# Usage: bench/uf_road.sh [BUILD_DIR] [RUNS] [SWEEPS RAYS GATES]
#   BUILD_DIR  build directory holding programs/ufimport/ufimport,
#              programs/h5export/h5export and tests/support/make_uf_sample
#              (default: build)
#   RUNS       runs of each timing; the best is reported (default 5)
#   SWEEPS RAYS GATES  volume size (default 10 360 1000; reflectivity "CZ"
#              and velocity "VR", 250 m gates)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
sweeps=${3:-10}
rays=${4:-360}
gates=${5:-1000}
ufimport=$build/programs/ufimport/ufimport
h5export=$build/programs/h5export/h5export
gen=$build/tests/support/make_uf_sample
for program in "$ufimport" "$h5export" "$gen"; do
  if [ ! -x "$program" ]; then
    echo "no $program: build it first (cmake --build $build --target ufimport h5export make_uf_sample)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf" "$work/log" "$work/temp"
cat > "$work/conf/ufimport.conf" <<CONF
LOG NONE
SITE SAMPLE* Sample 0 UTC UTC
TASK SAMPLE* PPI 0.5 BENCH_VOL
CONF
cat > "$work/conf/h5export.conf" <<CONF
LOG NONE
SITE 2975 BENCH Sample* 0 Bench BEN 0 UTC UTC 0
CONF
"$gen" "$work/volume.uf" "$sweeps" "$rays" "$gates" 250

NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ NIMB_TEMP=$work/temp/ TZ=UTC \
/usr/bin/python3 -c '
import os, subprocess, sys, time, zlib
import h5py

ufimport, h5export, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
uf, raw, out = work + "/volume.uf", work + "/volume.raw", work + "/volume.h5"

def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True)
    return time.perf_counter() - start

t_import = t_export = t_road = float("inf")
for _ in range(runs):
    a = timed([ufimport, "-if:volume.uf", "-ip:" + uf, "-op:" + raw])
    b = timed([h5export, "-ip:" + raw, "-op:" + out])
    t_import, t_export, t_road = min(t_import, a), min(t_export, b), min(t_road, a + b)

with h5py.File(out, "r") as f:
    scans = sorted((k for k in f if k.startswith("scan")), key=lambda k: int(k[4:]))
    arrays = [f[k]["data"][()].tobytes() for k in scans]

t_zlib = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    compressed = sum(len(zlib.compress(a, 6)) for a in arrays)
    t_zlib = min(t_zlib, time.perf_counter() - start)

total = sum(len(a) for a in arrays)
nonzero = sum(len(a) - a.count(0) for a in arrays) / total
print("volume: UF file %d bytes, raw product %d bytes, ODIM file %d bytes; %d scans, %d value bytes (%.0f%% non-zero)"
      % (os.path.getsize(uf), os.path.getsize(raw), os.path.getsize(out), len(arrays), total, 100.0 * nonzero))
print("ufimport (two passes, ingest files, raw product): %.3f s" % t_import)
print("h5export (read, expand, write, deflate 6, close):  %.3f s" % t_export)
print("the road UF -> ODIM (best of %d):                  %.3f s" % (runs, t_road))
print("zlib level 6 of the same scan arrays:              %.3f s (%d bytes out)" % (t_zlib, compressed))
print("ratio road / zlib:                                 %.2f (target 0.70)" % (t_road / t_zlib))
' "$ufimport" "$h5export" "$work" "$runs"
