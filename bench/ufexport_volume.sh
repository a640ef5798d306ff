#!/usr/bin/env bash
# Times ufexport on a large raw volume and, in the same run, its floor:
# every ray expanded through the shared raw reader and as many bytes as the
# UF output written to the same place (bench/uf_floor).  Prints both times,
# ufexport's MB/s of input, the ratio (target 2 or less) and ufexport's peak
# resident memory beside its budget (input + value tables + 16 MiB).
#
# Usage: bench/ufexport_volume.sh [BUILD_DIR] [RUNS] [SWEEPS RAYS BINS]
#   BUILD_DIR  build directory (default: build)
#   RUNS       runs of each timing; the best is reported (default 5)
#   SWEEPS RAYS BINS  volume size (default 10 360 1000; dBZ, V, W 8-bit and
#              dBZ2 16-bit)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
sweeps=${3:-10}
rays=${4:-360}
bins=${5:-1000}
ufexport=$build/programs/ufexport/ufexport
floor=$build/bench/uf_floor
gen=$build/bench/gen_volume
for program in "$ufexport" "$floor" "$gen"; do
  if [ ! -x "$program" ]; then
    echo "no $program: build it first (cmake --build $build --target ufexport uf_floor gen_volume)" >&2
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
echo "LOG NONE" > "$work/conf/ufexport.conf"
"$gen" "$work/volume.raw" "$sweeps" "$rays" "$bins"

NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ TZ=UTC /usr/bin/python3 - "$ufexport" "$floor" "$work" "$runs" <<'PY'
import os, re, subprocess, sys, time

ufexport, floor, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
raw, out = work + "/volume.raw", work + "/volume.uf"

def timed(command):
    """Best-of wall time is taken by the caller; this is one run with its peak memory (KiB)."""
    with open(raw, "rb") as stdin, open(out, "wb") as stdout:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-v"] + command, stdin=stdin, stdout=stdout,
                              stderr=subprocess.PIPE, text=True, check=True)
        elapsed = time.perf_counter() - start
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return elapsed, peak

uf = [timed([ufexport]) for _ in range(runs)]
uf_bytes = os.path.getsize(out)
with open(out, "rb") as f:
    first_record = int.from_bytes(f.read(4), "big") + 8
fl = [timed([floor, str(uf_bytes), str(first_record)]) for _ in range(runs)]
t_uf, t_fl = min(r[0] for r in uf), min(r[0] for r in fl)
peak = max(r[1] for r in uf)
size = os.path.getsize(raw)
# One 65,536-entry table for the 16-bit type, three 256-entry ones.
budget = (size + 2 * (65536 + 3 * 256)) / 1024 + 16 * 1024
print("input %.1f MB, UF output %.1f MB" % (size / 1e6, uf_bytes / 1e6))
print("ufexport %.3f s (%.1f MB/s)  floor %.3f s  ratio %.2f (target <= 2)" % (t_uf, size / 1e6 / t_uf, t_fl, t_uf / t_fl))
print("peak memory %d KiB, budget %d KiB (%s)" % (peak, budget, "within" if peak <= budget else "OVER"))
PY
