#!/usr/bin/env bash
# Times Conv24to8 reducing a WIDTH x HEIGHT photo-like RGB picture to 256
# colours and, in the same run, netpbm's pnmcolormap 256 and pnmremap on the
# same picture.  Prints both (the best of RUNS each) and their ratio
# (target: at most 1).
#
# Usage: bench/conv24to8.sh [BUILD_DIR] [WIDTH] [HEIGHT] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
width=${2:-3000}
height=${3:-2000}
runs=${4:-3}
. "$root/bench/picture_timing.sh"
bench_setup conv24to8_bench "$build"

ours=()
theirs=()
for ((i = 0; i < runs; i++)); do
  ours+=("$("$tool" "$width" "$height" "$work/picture.ppm")")
  t0=$(now)
  pnmcolormap 256 "$work/picture.ppm" > "$work/map.ppm" 2>/dev/null
  pnmremap -mapfile="$work/map.ppm" -nofloyd "$work/picture.ppm" > "$work/remapped.ppm" 2>/dev/null
  t1=$(now)
  theirs+=("$(elapsed "$t0" "$t1")")
done
o=$(printf '%s\n' "${ours[@]}" | best)
t=$(printf '%s\n' "${theirs[@]}" | best)
printf 'picture %dx%d, photo-like RGB, to 256 colours\n' "$width" "$height"
printf 'Conv24to8: %.3f s\n' "$o"
printf 'pnmcolormap + pnmremap: %.3f s\n' "$t"
printf 'ratio: %.2f (target at most 1)\n' "$(ratio "$o" "$t")"
