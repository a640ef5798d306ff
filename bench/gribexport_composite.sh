#!/usr/bin/env bash
# Times gribexport on a 16-bit composite and, in the same run, the floor of
# copying the same product into a file with cat; prints both, their ratio,
# megapixels per second and gribexport's peak memory.
#
# Usage: bench/gribexport_composite.sh [BUILD_DIR] [SIZE] [RUNS]
#   BUILD_DIR  build directory holding programs/gribexport/gribexport (default: build)
#   SIZE       columns and rows of the composite (default 2500)
#   RUNS       runs of each timing; the best is reported (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size=${2:-2500}
runs=${3:-5}
gribexport=$build/programs/gribexport/gribexport
if [ ! -x "$gribexport" ]; then
  echo "no gribexport at $gribexport: build it first (cmake --build $build --target gribexport)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf" "$work/log"
cat > "$work/conf/gribexport.conf" <<CONF
LOG NONE
TABLE2 DBZ 211 1.0 1 0
CONF

NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ TZ=UTC \
/usr/bin/python3 -c '
import subprocess, sys, time
import numpy as np
sys.path.insert(0, sys.argv[1] + "/tests/support")
import product_builder as pb

gribexport, work, size, runs = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])

# Smooth echo cells with noise over a clear background (code 0), and a
# border without data (0xFFFF), as a composite looks.
rng = np.random.default_rng(1)
y, x = np.mgrid[0:size, 0:size] / size
field = np.sin(9 * x + 2 * np.sin(5 * y)) * np.cos(7 * y - 3 * x) * 40.0 + 10.0
noise = rng.normal(0.0, 1.5, (size, size))
codes = np.where(field > 15.0, 32768 + (field + noise) * 100.0, 0).astype("<u2")
codes[:, : size // 20] = 0xFFFF
product = pb.build(product_type="CAPPI", data_type=9, projection="MERCATOR", size=(size, size, 1),
                   pixel=(100000, 100000, 100000), lat=60.0, lon=25.0, proj_lat=0.0, proj_lon=25.0,
                   info={"height": 150000}, data=codes.tobytes())
path = work + "/composite.prd"
with open(path, "wb") as f:
    f.write(product)

def best(command, output):
    times = []
    for _ in range(runs):
        with open(path, "rb") as source, open(output, "wb") as sink:
            start = time.perf_counter()
            subprocess.run(command, stdin=source, stdout=sink, check=True)
            times.append(time.perf_counter() - start)
    return min(times)

t_cat = best(["cat"], work + "/copy.prd")
t_grib = best([gribexport], work + "/composite.grib")
# Peak memory through time(1): a child forked from this Python process would
# count the Python image too.
with open(path, "rb") as source, open(work + "/composite.grib", "wb") as sink:
    measured = subprocess.run(["/usr/bin/time", "-f", "%M", gribexport], stdin=source, stdout=sink,
                              stderr=subprocess.PIPE, check=True, text=True)
peak_kb = int(measured.stderr.strip().splitlines()[-1])
print("composite %d x %d, 16-bit: %d product bytes" % (size, size, len(product)))
print("gribexport:                  %.3f s, %.1f megapixels/s" % (t_grib, size * size / t_grib / 1e6))
print("cat of the same product:     %.3f s" % t_cat)
print("ratio gribexport / cat:      %.2f (target at most 3)" % (t_grib / t_cat))
print("peak memory of gribexport:   %.1f MB" % (peak_kb / 1024.0))
' "$root" "$gribexport" "$work" "$size" "$runs"
