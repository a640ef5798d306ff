#!/usr/bin/env bash
# Times bufrexport on 1000-pixel-wide dBZ products of 256, 1024 and 3072 rows
# built from runs of 1 to 8 pixels (fixed seed), and bufrimport on the three
# messages it made; in the same run the floors: bufr_bench's coding walk
# (bufrexport) and its decoding alone (bufrimport) of images of the same
# sizes.  Prints program / floor per size (target at most 2 at 3072 rows),
# the ratios to the smallest size (linear: about 4 and 12) and bytes per
# second.  Every run must exit 0.  (A 4095-row message would be too tall
# for bufrimport, which takes at most 3100 rows.)
#
# Usage: bench/bufrexport.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  build directory with programs/bufrexport/bufrexport,
#              programs/bufrimport/bufrimport and bench/bufr_bench (default: build)
#   RUNS       runs of each timing; the best is reported (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
bufrexport=$build/programs/bufrexport/bufrexport
bufrimport=$build/programs/bufrimport/bufrimport
bench=$build/bench/bufr_bench
for tool in "$bufrexport" "$bufrimport" "$bench"; do
  if [ ! -x "$tool" ]; then
    echo "no $tool: build it first (cmake --build $build)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf" "$work/log" "$work/temp"
cp "$root/config/descr.txt" "$work/conf/"
cat > "$work/conf/bufrexport.conf" <<CONF
LOG NONE
SITE 2 974 BENCH 0 -60 60.0 25.0
CONF
cat > "$work/conf/bufrimport.conf" <<CONF
LOG NONE
SITE_SOURCE STATION
BUFR_LOCATION CORNERS
SITE 2 974 BENCH 0 -60 60.0 25.0
CONF

"$bench" --benchmark_filter='BM_Walk|BM_Decode' --benchmark_out="$work/floor.json" --benchmark_out_format=json \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true >/dev/null

NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ NIMB_TEMP=$work/temp/ TZ=UTC \
/usr/bin/python3 -c '
import json, random, subprocess, sys, time
sys.path.insert(0, sys.argv[1] + "/tests/support")
import product_builder as pb

bufrexport, work, runs, bufrimport = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
floor = {}
for b in json.load(open(work + "/floor.json"))["benchmarks"]:
    if b.get("aggregate_name") == "min" or (b.get("aggregate_name") == "mean" and b["run_name"] not in floor):
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        floor[b["run_name"]] = b["real_time"] * scale

# dBZ codes in the middle of the default colour levels 1 to 14.
level_codes = [int(round(2 * ((31767 + 500 * k + 250 - 32768) / 100.0) + 64)) for k in range(14)]
width = 1000
times = {}
sizes = {}
for rows in (256, 1024, 3072):
    rng = random.Random(2026)
    data = bytearray()
    value = 0
    for r in range(rows):
        row = []
        while len(row) < width:
            length = 1 + rng.randrange(8)
            value = (value + 1 + rng.randrange(13)) % 14
            row.extend([level_codes[value]] * length)
        data.extend(row[:width])
    product = pb.build(product_type="PPI", data_type=2, size=(width, rows, 1), pixel=(100000, 100000, 100000),
                       site="BENCH", lat=60.0, lon=25.0, proj_lat=60.0, proj_lon=25.0, data=bytes(data))
    path = "%s/p%d.prd" % (work, rows)
    with open(path, "wb") as f:
        f.write(product)
    best = None
    for _ in range(runs):
        with open(path, "rb") as source, open("%s/p%d.bufr" % (work, rows), "wb") as sink:
            start = time.perf_counter()
            subprocess.run([bufrexport], stdin=source, stdout=sink, check=True)
            elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    times[rows] = best
    sizes[rows] = len(product)
for rows in (256, 1024, 3072):
    f = floor.get("BM_Walk/%d" % rows)
    ratio = "%.2f" % (times[rows] / f) if f else "n/a"
    print("bufrexport %4d rows: %.4f s, %.1f MB/s of product; floor %s s; program/floor %s (target <= 2 at 3072)"
          % (rows, times[rows], sizes[rows] / times[rows] / 1e6, "%.4f" % f if f else "n/a", ratio))
print("bufrexport 1024/256 rows: %.2f (about 4)" % (times[1024] / times[256]))
print("bufrexport 3072/256 rows: %.2f (about 12)" % (times[3072] / times[256]))

# bufrimport on the messages just made.
import os
back = {}
for rows in (256, 1024, 3072):
    message = "%s/p%d.bufr" % (work, rows)
    out = "%s/back%d.prd" % (work, rows)
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([bufrimport, "-ip:" + message, "-op:" + out], check=True, stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    back[rows] = best
    if os.path.getsize(out) != 640 + width * rows:
        sys.exit("bufrimport %d rows: product of %d bytes" % (rows, os.path.getsize(out)))
for rows in (256, 1024, 3072):
    f = floor.get("BM_Decode/%d" % rows)
    size = os.path.getsize("%s/p%d.bufr" % (work, rows))
    ratio = "%.2f" % (back[rows] / f) if f else "n/a"
    print("bufrimport %4d rows: %.4f s, %.1f MB/s of message; floor %s s; program/floor %s (target <= 2 at 3072)"
          % (rows, back[rows], size / back[rows] / 1e6, "%.4f" % f if f else "n/a", ratio))
print("bufrimport 1024/256 rows: %.2f (about 4)" % (back[1024] / back[256]))
print("bufrimport 3072/256 rows: %.2f (about 12)" % (back[3072] / back[256]))
' "$root" "$bufrexport" "$work" "$runs" "$bufrimport"
