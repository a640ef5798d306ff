#!/usr/bin/env bash
# Times satimport on a large raw greymap and, in the same run, the floor of
# reading and durably writing the same bytes: cp of the picture and sync of
# the copy.  Prints both (the best of RUNS each) and their ratio (target 2).
#
# Usage: bench/satimport_picture.sh [BUILD_DIR] [SIZE] [RUNS]
#   BUILD_DIR  build directory holding programs/satimport/satimport (default: build)
#   SIZE       columns and rows of the picture (default 8000)
#   RUNS       runs of each timing; the best is reported (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size=${2:-8000}
runs=${3:-3}
satimport=$build/programs/satimport/satimport
if [ ! -x "$satimport" ]; then
  echo "no satimport at $satimport: build it first (cmake --build $build --target satimport)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/satimport_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf" "$work/log"
cat > "$work/conf/satimport.conf" <<CONF
LOG NONE
PROJECTION AED
CENTER_LATLON 52.5 13.4
RADAR_LATLON 52.6 13.5
MAX_RANGE 1000
CONF

# A picture with some structure: a 16 x 16 tile of a diagonal ramp, repeated.
/usr/bin/python3 - "$work/picture.pgm" "$size" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2])
row = bytes(((x * 7) + (x // 16)) % 256 for x in range(size))
with open(path, "wb") as f:
    f.write(b"P5\n# benchmark picture\n%d %d\n255\n" % (size, size))
    for y in range(size):
        shift = y % 256
        f.write(row[shift:] + row[:shift])
PY

now() { date +%s.%N; }
best() { sort -g | head -1; }

satimport_times=()
floor_times=()
for ((i = 0; i < runs; i++)); do
  rm -f "$work/out.prd" "$work/copy.pgm"
  sync
  t0=$(now)
  NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ "$satimport" -if:picture.pgm -ip:"$work/picture.pgm" -op:"$work/out.prd"
  t1=$(now)
  satimport_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")

  sync
  t0=$(now)
  cp "$work/picture.pgm" "$work/copy.pgm"
  sync "$work/copy.pgm"
  t1=$(now)
  floor_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
done

expected=$((size * size + 640))
actual=$(stat -c %s "$work/out.prd")
if [ "$actual" -ne "$expected" ]; then
  echo "product has $actual bytes, expected $expected" >&2
  exit 1
fi
s=$(printf '%s\n' "${satimport_times[@]}" | best)
f=$(printf '%s\n' "${floor_times[@]}" | best)
printf 'picture %dx%d (%d bytes)\n' "$size" "$size" "$(stat -c %s "$work/picture.pgm")"
printf 'satimport: %.3f s\n' "$s"
printf 'floor (cp + sync): %.3f s\n' "$f"
printf 'ratio: %.2f (target 2)\n' "$(awk -v a="$s" -v b="$f" 'BEGIN { print a / b }')"
