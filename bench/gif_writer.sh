#!/usr/bin/env bash
# Times WriteGIF on a SIZE x SIZE picture of noise-like 256-colour pixels
# and, in the same run, netpbm's pamtogif on the same picture as a PPM.
# Prints both (the best of RUNS each) and their ratio (target: at most 1).
#
# Usage: bench/gif_writer.sh [BUILD_DIR] [SIZE] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size=${2:-4000}
runs=${3:-3}
. "$root/bench/picture_timing.sh"
bench_setup gif_write_bench "$build"

ours=()
theirs=()
for ((i = 0; i < runs; i++)); do
  ours+=("$("$tool" "$size" "$work/picture.ppm" "$work/ours.gif")")
  t0=$(now)
  pamtogif "$work/picture.ppm" > "$work/pamtogif.gif" 2>/dev/null
  t1=$(now)
  theirs+=("$(elapsed "$t0" "$t1")")
done
# Both files must show the same picture.
giftopnm "$work/ours.gif" | cmp -s - <(giftopnm "$work/pamtogif.gif") || { echo "the two GIFs differ" >&2; exit 1; }
o=$(printf '%s\n' "${ours[@]}" | best)
t=$(printf '%s\n' "${theirs[@]}" | best)
printf 'picture %dx%d, 256 colours\n' "$size" "$size"
printf 'WriteGIF: %.3f s (%d bytes)\n' "$o" "$(stat -c %s "$work/ours.gif")"
printf 'pamtogif: %.3f s (%d bytes)\n' "$t" "$(stat -c %s "$work/pamtogif.gif")"
printf 'ratio: %.2f (target at most 1)\n' "$(ratio "$o" "$t")"
