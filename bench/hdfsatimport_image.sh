#!/usr/bin/env bash
# Times hdfsatimport on a large HDF satellite image and, in the same run,
# the floor: the seven runs of the HDF dump tool alone (the same commands,
# each into a file).  Prints both and their ratio for every run (target 1.3).
#
# Usage: bench/hdfsatimport_image.sh [BUILD_DIR] [SIZE] [RUNS]
#   BUILD_DIR  build directory holding programs/hdfsatimport/hdfsatimport and
#              tests/support/hdf_sat_fixture (default: build)
#   SIZE       columns and rows of the image (default 4000)
#   RUNS       runs of each timing (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size=${2:-4000}
runs=${3:-3}
program=$build/programs/hdfsatimport/hdfsatimport
maker=$build/tests/support/hdf_sat_fixture
for f in "$program" "$maker"; do
  if [ ! -x "$f" ]; then
    echo "no $f: build it first (cmake --build $build --target hdfsatimport hdf_sat_fixture)" >&2
    exit 1
  fi
done
hdp=$(command -v hdp) || { echo "no hdp (Debian hdf4-tools)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/hdfsatimport_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/conf" "$work/log" "$work/temp" "$work/floor" "$work/root/config_template/extras"
ln -s "$hdp" "$work/root/config_template/extras/hdp"
printf 'LOG NONE\nRADAR_LATLON 60.1 25.2\n' > "$work/conf/hdfsatimport.conf"
"$maker" "$work/image.hdf" "proj=+proj=nsper +h=35785831 +lat_0=0 +lon_0=0" "time=13 DEC 2026 10:45" \
  lat=60 lon=25 res=1,1 "size=${size}x${size}"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }

floor() {
  local input=$work/image.hdf out=$work/floor
  "$hdp" dumpvd -n proj4 -d "$input" > "$out/vd1"
  "$hdp" dumpvd -n "acquisition time" -d "$input" > "$out/vd2"
  "$hdp" dumpvd -n "product center latitude" -d "$input" > "$out/vd3"
  "$hdp" dumpvd -n "product center longitude" -d "$input" > "$out/vd4"
  "$hdp" dumpvd -n resolution -d "$input" > "$out/vd5"
  "$hdp" dumpsds -n IMAGE -h "$input" > "$out/sds.dat"
  "$hdp" dumpsds -n IMAGE -d -b "$input" > "$out/sds.img"
  rm -f "$out"/*
}

printf 'image %dx%d (%d bytes)\n' "$size" "$size" "$(stat -c %s "$work/image.hdf")"
for ((i = 1; i <= runs; i++)); do
  rm -f "$work/out.prd"
  sync
  t0=$(now)
  NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ NIMB_TEMP=$work/temp/ NIMB_ROOT=$work/root \
    "$program" -if:image.hdf -ip:"$work/image.hdf" -op:"$work/out.prd"
  t1=$(now)
  sync
  t2=$(now)
  floor
  t3=$(now)
  actual=$(stat -c %s "$work/out.prd")
  if [ "$actual" -ne $((size * size + 640)) ]; then
    echo "product has $actual bytes, expected $((size * size + 640))" >&2
    exit 1
  fi
  p=$(elapsed "$t0" "$t1")
  f=$(elapsed "$t2" "$t3")
  printf 'run %d: hdfsatimport %.3f s, floor (seven hdp runs) %.3f s, ratio %.2f (target 1.3)\n' \
    "$i" "$p" "$f" "$(awk -v a="$p" -v b="$f" 'BEGIN { print a / b }')"
done
