#!/usr/bin/env bash
# Times h5export on a large 16-bit composite and, in the same run, zlib
# level-6 compression of the same image bytes (the work HDF5's deflate
# filter has to do), and prints both and their ratio (target 0.6).
#
# Usage: bench/h5export_composite.sh [BUILD_DIR] [SIZE] [RUNS]
#   BUILD_DIR  build directory holding programs/h5export/h5export (default: build)
#   SIZE       columns and rows of the composite (default 3000)
#   RUNS       runs of each timing; the best is reported (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size=${2:-3000}
runs=${3:-3}
h5export=$build/programs/h5export/h5export
if [ ! -x "$h5export" ]; then
  echo "no h5export at $h5export: build it first (cmake --build $build --target h5export)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf" "$work/log"
cat > "$work/conf/h5export.conf" <<CONF
LOG TERM
SITE 2975 BENCH BENCHSITE 0 Bench BEN 0 UTC UTC 0
SITE 2976 BENCH OTHER1 1 Other1 OT1 0 UTC UTC 0
SITE 2977 BENCH OTHER2 2 Other2 OT2 0 UTC UTC 0
CONF

NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ TZ=UTC \
/usr/bin/python3 -c '
import subprocess, sys, time, zlib
import numpy as np
sys.path.insert(0, sys.argv[1] + "/tests/support")
import product_builder as pb

h5export, work, size, runs = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])

# A composite that looks like weather: smooth echo cells over a clear
# background (code 0), with measurement noise inside the echoes.
rng = np.random.default_rng(1)
y, x = np.mgrid[0:size, 0:size] / size
field = np.sin(9 * x + 2 * np.sin(5 * y)) * np.cos(7 * y - 3 * x) * 40.0 + 10.0
noise = rng.normal(0.0, 1.5, (size, size))
codes = np.where(field > 15.0, 32768 + (field + noise) * 100.0, 0).astype("<u2")
image = codes.tobytes()
product = pb.build(product_type="CAPPI", data_type=9, size=(size, size, 1), pixel=(100000, 100000, 100000),
                   flags=0x0800, sites=0b111, site="BENCHSITE", lat=60.0, lon=25.0, proj_lat=60.0, proj_lon=25.0,
                   info={"height": 150000}, data=image)
path = work + "/composite.prd"
with open(path, "wb") as f:
    f.write(product)

def best(action):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return min(times)

def convert():
    subprocess.run([h5export, "-ip:" + path, "-op:" + work + "/composite.h5"], check=True)

compressed = len(zlib.compress(image, 6))
t_h5 = best(convert)
t_zlib = best(lambda: zlib.compress(image, 6))
print("composite %d x %d, 16-bit: %d image bytes, zlib level 6 makes %d (%.1f%%)"
      % (size, size, len(image), compressed, 100.0 * compressed / len(image)))
print("h5export (read, write, deflate 6, close): %.3f s" % t_h5)
print("zlib level 6 of the same bytes:           %.3f s" % t_zlib)
print("ratio h5export / zlib:                    %.2f (target 0.60)" % (t_h5 / t_zlib))
' "$root" "$h5export" "$work" "$size" "$runs"
