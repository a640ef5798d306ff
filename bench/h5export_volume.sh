#!/usr/bin/env bash
# Times h5export on a large raw volume and, in the same run, zlib level-6
# compression of the same scan arrays alone (one compress2 each: the floor
# every writer of deflated radar data is held to), and prints both, their
# ratio and h5export's peak resident memory beside its budget (input size +
# one sweep of value arrays + 16 MiB).  Then a scaling line: the volume at
# 1, 4 and 16 times the rays x bins, with h5export's time per input byte.
#
# Usage: bench/h5export_volume.sh [BUILD_DIR] [RUNS] [SWEEPS RAYS BINS]
#   BUILD_DIR  build directory holding programs/h5export/h5export and
#              bench/gen_volume (default: build)
#   RUNS       runs of each timing; the best is reported (default 5)
#   SWEEPS RAYS BINS  volume size (default 10 360 1000; four data types:
#              dBZ, V, W 8-bit and dBZ2 16-bit); the scaling line runs
#              SWEEPS x RAYS x BINS/4, x 2RAYS x BINS/2 and x 4RAYS x BINS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
sweeps=${3:-10}
rays=${4:-360}
bins=${5:-1000}
h5export=$build/programs/h5export/h5export
gen=$build/bench/gen_volume
for program in "$h5export" "$gen"; do
  if [ ! -x "$program" ]; then
    echo "no $program: build it first (cmake --build $build --target h5export gen_volume)" >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "GNU time (/usr/bin/time, Debian package time) is needed for the peak memory" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf" "$work/log"
cat > "$work/conf/h5export.conf" <<CONF
LOG NONE
SITE 2975 BENCH TESTSITE 0 Bench BEN 0 UTC UTC 0
CONF
"$gen" "$work/volume.raw" "$sweeps" "$rays" "$bins"
"$gen" "$work/scale1.raw" "$sweeps" "$rays" $((bins / 4))
"$gen" "$work/scale4.raw" "$sweeps" $((rays * 2)) $((bins / 2))
"$gen" "$work/scale16.raw" "$sweeps" $((rays * 4)) "$bins"

NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ TZ=UTC \
/usr/bin/python3 -c '
import os, re, subprocess, sys, time, zlib
import h5py

h5export, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
raw = work + "/volume.raw"
out = work + "/volume.h5"

def run_h5export(raw=raw, out=out):
    """Wall time and peak resident memory (KiB) of one conversion."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v", h5export, "-ip:" + raw, "-op:" + out],
                          stderr=subprocess.PIPE, text=True, check=True)
    elapsed = time.perf_counter() - start
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return elapsed, peak

def one_sweep_bytes(path):
    """The value bytes of the largest sweep of an ODIM volume."""
    sweep_bytes = {}
    with h5py.File(path, "r") as f:
        for k in f:
            if k.startswith("scan"):
                index = int(f[k]["how"].attrs["angleindex"])
                sweep_bytes[index] = sweep_bytes.get(index, 0) + f[k]["data"].size * f[k]["data"].dtype.itemsize
    return max(sweep_bytes.values())

def budget_kib(raw, out):
    return (os.path.getsize(raw) + one_sweep_bytes(out)) / 1024 + 16 * 1024

results = [run_h5export() for _ in range(runs)]
t_h5 = min(r[0] for r in results)
peak_kib = max(r[1] for r in results)

with h5py.File(out, "r") as f:
    scans = sorted((k for k in f if k.startswith("scan")), key=lambda k: int(k[4:]))
    arrays = [f[k]["data"][()].tobytes() for k in scans]

def compress_all():
    return sum(len(zlib.compress(a, 6)) for a in arrays)

t_zlib = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    compressed = compress_all()
    t_zlib = min(t_zlib, time.perf_counter() - start)

total = sum(len(a) for a in arrays)
nonzero = sum(len(a) - a.count(0) for a in arrays) / total
input_size = os.path.getsize(raw)
one_sweep = one_sweep_bytes(out)
budget = budget_kib(raw, out)
print("volume: %d scans, %d value bytes (%.0f%% non-zero), raw product %d bytes, ODIM file %d bytes"
      % (len(arrays), total, 100.0 * nonzero, input_size, os.path.getsize(out)))
print("h5export (read, expand, write, deflate 6, close): %.3f s (best of %d)" % (t_h5, runs))
print("zlib level 6 of the same scan arrays:              %.3f s (%d bytes out)" % (t_zlib, compressed))
print("ratio h5export / zlib:                             %.2f (target 0.50)" % (t_h5 / t_zlib))
print("peak resident memory:                              %.1f MiB (budget %.1f MiB: input %.1f + one sweep %.1f + 16)%s"
      % (peak_kib / 1024, budget / 1024, input_size / 2**20, one_sweep / 2**20,
         "" if peak_kib <= budget else "  OVER BUDGET"))

# Scaling: time per input byte from 1 x to 16 x the rays x bins.
per_byte = []
for factor in (1, 4, 16):
    raw_n, out_n = "%s/scale%d.raw" % (work, factor), "%s/scale%d.h5" % (work, factor)
    timings = [run_h5export(raw_n, out_n) for _ in range(runs)]
    best = min(t for t, _ in timings)
    peak = max(p for _, p in timings)
    size = os.path.getsize(raw_n)
    per_byte.append(best / size)
    limit = budget_kib(raw_n, out_n)
    print("scaling %2d x: raw product %9d bytes, %.3f s, %.2f ns per input byte, peak %.1f MiB (budget %.1f)%s"
          % (factor, size, best, 1e9 * best / size, peak / 1024, limit / 1024,
             "" if peak <= limit else "  OVER BUDGET"))
print("time per input byte, 16 x against 1 x:            %+.0f%% (limit +20%%)"
      % (100.0 * (per_byte[-1] / per_byte[0] - 1.0)))
' "$h5export" "$work" "$runs"
