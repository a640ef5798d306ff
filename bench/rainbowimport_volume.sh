#!/usr/bin/env bash
# Times rainbowimport on the dBZ, V and W scan files of one volume (20 sweeps
# of 360 rays of 1000 bins by default), sent in that order as a radar sends
# them, and in the same run two floors: copying each scan file with cat and
# putting the copy on disk with fdatasync, as a filing run puts its ingest
# files on disk before the state names them (target: each filing run at most
# 2 x its copy), and, for the completing W run, the raw product written from
# the same ingest files by the ingest-to-raw writer alone (target at most
# 1.5 x).  Every run must end with its status:
# 3, 3, then 0 with the product written.
#
# Usage: bench/rainbowimport_volume.sh [BUILD_DIR] [RUNS] [SWEEPS BINS]
#   BUILD_DIR  build directory holding programs/rainbowimport/rainbowimport and
#              bench/rainbow_volume (default: build)
#   RUNS       runs of each timing; the best is reported (default 5)
#   SWEEPS BINS  volume size (default 20 1000; 360 rays a sweep)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
sweeps=${3:-20}
bins=${4:-1000}
rainbowimport=$build/programs/rainbowimport/rainbowimport
helper=$build/bench/rainbow_volume
for program in "$rainbowimport" "$helper"; do
  if [ ! -x "$program" ]; then
    echo "no $program: build it first (cmake --build $build --target rainbowimport rainbow_volume)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf" "$work/log" "$work/temp" "$work/in"
cat > "$work/conf/rainbowimport.conf" <<CONF
LOG NONE
SITE RB* TST 0 UTC UTC UTC 120
TASK RB* PPI 0.5 * VOL_A -30
CONF
"$helper" files "$work/in" "$sweeps" "$bins"

NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ NIMB_TEMP=$work/temp/ TZ=UTC \
/usr/bin/python3 -c '
import os, shutil, subprocess, sys, time

rainbowimport, helper, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
place = work + "/temp/rainbowimport0.d"
product = work + "/volume.raw"
names = ("z", "v", "w")
expected = {"z": 3, "v": 3, "w": 0}

def timed(command, stdin=None, stdout=None):
    start = time.perf_counter()
    done = subprocess.run(command, stdin=stdin, stdout=stdout)
    return time.perf_counter() - start, done.returncode

def send(name, output):
    path = "%s/in/%s.scan" % (work, name)
    return timed([rainbowimport, "-if:%s.scan" % name, "-ip:" + path, "-op:" + output])

def copy(name):
    # Into a new file each time: opened over the last copy, the truncation
    # made ext4 push the copy to disk as it closed (its guard for files
    # replaced by truncation), and the next run'"'"'s state fsync waited for
    # those megabytes, not for its own.
    if os.path.exists(work + "/copy.scan"):
        os.remove(work + "/copy.scan")
    with open("%s/in/%s.scan" % (work, name), "rb") as source, open(work + "/copy.scan", "wb") as sink:
        start = time.perf_counter()
        subprocess.run(["cat"], stdin=source, stdout=sink, check=True)
        os.fdatasync(sink.fileno())
        return time.perf_counter() - start

best_run = {n: float("inf") for n in names}
best_copy = {n: float("inf") for n in names}
for _ in range(runs):
    shutil.rmtree(place, ignore_errors=True)
    if os.path.exists(product):
        os.remove(product)
    for n in names:
        best_copy[n] = min(best_copy[n], copy(n))
        elapsed, status = send(n, product)
        if status != expected[n]:
            sys.exit("rainbowimport ended with %d on the %s file, not %d" % (status, n, expected[n]))
        best_run[n] = min(best_run[n], elapsed)
    if not os.path.exists(product):
        sys.exit("no product after the completing run")

# The floor of the completing run: the same volume saved whole (the last W
# file also announces ZDR, so it is filed and the volume kept), then the
# writer alone on those files.
shutil.rmtree(place, ignore_errors=True)
for n in ("z", "v", "w_open"):
    status = send(n, work + "/unused.raw")[1]
    if status != 3:
        sys.exit("saving the volume for the floor: %d on the %s file" % (status, n))
floor_product = work + "/floor.raw"
writer = float(subprocess.run([helper, "floor", floor_product, str(runs)], check=True,
                              stdout=subprocess.PIPE, text=True).stdout)
if os.path.getsize(floor_product) != os.path.getsize(product):
    sys.exit("the floor wrote %d bytes, rainbowimport %d" % (os.path.getsize(floor_product), os.path.getsize(product)))

size = os.path.getsize(work + "/in/z.scan")
print("volume: %s sweeps x 360 rays x %s bins, dBZ, V and W; scan files of %d bytes; raw product %d bytes"
      % (sys.argv[5], sys.argv[6], size, os.path.getsize(product)))
for n in names:
    # The completing run also writes the whole product: its target is the writer floor below.
    print("rainbowimport %s file (status %d): %.4f s; cat of the file %.4f s; ratio %.2f (%s)"
          % (n.upper(), expected[n], best_run[n], best_copy[n], best_run[n] / best_copy[n],
             "target at most 2" if expected[n] == 3 else "writes the product: see the writer floor"))
print("ingest-to-raw writer alone on the same ingest files: %.4f s; completing run / writer %.2f (target at most 1.5)"
      % (writer, best_run["w"] / writer))
' "$rainbowimport" "$helper" "$work" "$runs" "$sweeps" "$bins"
