#!/usr/bin/env bash
# Times archive2export on a large raw volume of dBZ, V and W and, in the same
# run, its floor: every ray expanded through the shared raw reader and as
# many bytes as the Archive II output written to the same place
# (bench/uf_floor).  Prints both times, archive2export's MB/s of input and
# the ratio (target 1.5 or less).
#
# Usage: bench/archive2export_volume.sh [BUILD_DIR] [RUNS] [SWEEPS RAYS BINS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
sweeps=${3:-10}
rays=${4:-360}
bins=${5:-1000}
program=$build/programs/archive2export/archive2export
floor=$build/bench/uf_floor
gen=$build/bench/gen_volume
for p in "$program" "$floor" "$gen"; do
  if [ ! -x "$p" ]; then
    echo "no $p: build it first (cmake --build $build --target archive2export uf_floor gen_volume)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf" "$work/log"
echo "LOG NONE" > "$work/conf/archive2export.conf"
"$gen" "$work/volume.raw" "$sweeps" "$rays" "$bins" 2,3,4

NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ TZ=UTC /usr/bin/python3 - "$program" "$floor" "$work" "$runs" <<'PY'
import os, subprocess, sys, time

program, floor, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
raw, out = work + "/volume.raw", work + "/volume.ar2"

def timed(command):
    with open(raw, "rb") as stdin, open(out, "wb") as stdout:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=stdout, check=True)
        return time.perf_counter() - start

t_a2 = min(timed([program]) for _ in range(runs))
size_out = os.path.getsize(out)
t_fl = min(timed([floor, str(size_out), "2432"]) for _ in range(runs))
size = os.path.getsize(raw)
print("input %.1f MB, Archive II output %.1f MB" % (size / 1e6, size_out / 1e6))
print("archive2export %.3f s (%.1f MB/s)  floor %.3f s  ratio %.2f (target <= 1.5)"
      % (t_a2, size / 1e6 / t_a2, t_fl, t_a2 / t_fl))
PY
