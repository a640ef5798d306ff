#!/usr/bin/env bash
# Times gageadjust on a rainfall product of SIZE x SIZE pixels with 200
# gauges, and vilconvert on a VIL product of SIZE x SIZE, each also on a
# product of a quarter of the pixels (SIZE/2 x SIZE/2, same gauges spread
# over it) in the same run.  Prints the best of RUNS times and the ratio
# full / quarter of each (target 3.5 to 4.5: the cost stays linear in
# pixels; the grid and the gauges add no per-pixel search).
#
# Usage: bench/gauge_vil_scaling.sh [BUILD_DIR] [SIZE] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
size=${2:-3100}
runs=${3:-3}
gageadjust=$build/programs/gageadjust/gageadjust
vilconvert=$build/programs/vilconvert/vilconvert
for p in "$gageadjust" "$vilconvert"; do
  [ -x "$p" ] || { echo "no $p: build it first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/var/tmp}/gauge_vil_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf"
printf 'LOG NONE\nMIN_VALID_RADAR 0.5\n' > "$work/conf/gageadjust.conf"
printf 'LOG NONE\nPNAME_TABLE * DENSITY\n' > "$work/conf/vilconvert.conf"

# Products of n x n pixels (1 km each, AED at 60 N 25 E, radar in the
# middle) and 200 gauges on a 20 x 10 lattice over the image.
/usr/bin/python3 - "$root/tests/support" "$work" "$size" <<'PY'
import math, struct, sys
sys.path.insert(0, sys.argv[1])
import product_builder as pb
work, size = sys.argv[2], int(sys.argv[3])
for tag, n in (("full", size), ("quarter", size // 2)):
    common = dict(size=(n, n), pixel=(100000, 100000), radar=(n * 500, n * 500), projection="AED",
                  lat=60.0, lon=25.0, proj_lat=60.0, proj_lon=25.0)
    row = [1000 + (x * 37) % 3000 for x in range(n)]
    data = b"".join(struct.pack("<%dH" % n, *(row[y % 97:] + row[:y % 97])) for y in range(n))
    open("%s/rain_%s.prd" % (work, tag), "wb").write(pb.build(product_type="RAIN1", data_type=37, data=data, **common))
    vil = bytes(data)
    open("%s/vil_%s.prd" % (work, tag), "wb").write(pb.build(product_type="VIL", data_type=33, data=vil,
        law=(20000, 1500), info={"bottom": 0, "top": 1000000}, **common))
    gauges = []
    for k in range(200):
        x = (k % 20 + 0.5) * n / 20 - n / 2
        y = (k // 20 + 0.5) * n / 10 - n / 2
        # azimuthal equidistant inverse on the 6371 km sphere
        rho = math.hypot(x, y) / 6371.0
        lat0, lon0 = math.radians(60.0), math.radians(25.0)
        if rho == 0:
            lat, lon = lat0, lon0
        else:
            lat = math.asin(math.cos(rho) * math.sin(lat0) + y * math.sin(rho) * math.cos(lat0) / (rho * 6371.0))
            lon = lon0 + math.atan2(x * math.sin(rho), rho * 6371.0 * math.cos(lat0) * math.cos(rho)
                                    - y * math.sin(lat0) * math.sin(rho))
        gauges.append({"name": "G%d" % k, "lat": math.degrees(lat), "lon": math.degrees(lon),
                       "rain_code": 40001 if k % 2 else 30001})
    open("%s/gauges_%s.prd" % (work, tag), "wb").write(
        pb.with_gauges(pb.build(product_type="GAGE", data=b""), gauges))
PY

now() { date +%s.%N; }
best() { sort -g | head -1; }
time_of() {  # command...: the best of $runs wall-clock times
  local times=()
  for ((i = 0; i < runs; i++)); do
    rm -f "$work/out.prd"
    local t0 t1
    t0=$(now)
    "$@"
    t1=$(now)
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${times[@]}" | best
}

export NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/
for tag in full quarter; do
  cp "$work/gauges_$tag.prd" "$work/gauges_${tag}_work.prd"
done
ga_full=$(time_of "$gageadjust" "$work/rain_full.prd" "$work/gauges_full_work.prd" "$work/out.prd")
ga_quarter=$(time_of "$gageadjust" "$work/rain_quarter.prd" "$work/gauges_quarter_work.prd" "$work/out.prd")
vc_full=$(time_of "$vilconvert" -ip:"$work/vil_full.prd" -op:"$work/out.prd")
vc_quarter=$(time_of "$vilconvert" -ip:"$work/vil_quarter.prd" -op:"$work/out.prd")

awk -v s="$size" -v q="$((size / 2))" -v gf="$ga_full" -v gq="$ga_quarter" -v vf="$vc_full" -v vq="$vc_quarter" 'BEGIN {
  printf "gageadjust %dx%d, 200 gauges: %.3f s; %dx%d: %.3f s; ratio %.2f (target 3.5 to 4.5)\n", s, s, gf, q, q, gq, gf / gq
  printf "vilconvert %dx%d: %.3f s; %dx%d: %.3f s; ratio %.2f (target 3.5 to 4.5)\n", s, s, vf, q, q, vq, vf / vq
}'
