#!/usr/bin/env bash
# Builds the project, makes a sample product (a 16-bit CAPPI of one site)
# with the product builder, converts it with h5export into an ODIM HDF5
# file, and shows the file's structure with h5dump -H.
#
# Usage: scripts/demo_product.sh      (run from anywhere; builds in ./build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake -S . -B build -G Ninja
cmake --build build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/conf" "$work/log"

/usr/bin/python3 tests/support/product_builder.py "$work/sample.prd" \
  --type CAPPI --data-type 9 --size 120 100 --pixel 100000 100000 \
  --info height=150000 --site DEMOSITE --lat 60.2 --lon 24.9 --proj-lat 60.2 --proj-lon 24.9 \
  --time 2004-06-01T12:00:00 --pattern ramp

cat > "$work/conf/h5export.conf" <<CONF
LOG TERM
SITE 2975 DEMO_RADAR DEMOSITE 0 Demo DEM 0 UTC UTC 0
CONF

# NIMB_NLS: the build's message catalogues, so a problem reported as a status
# code reads as text.
NIMB_CONFIG=$work/conf/ NIMB_LOG=$work/log/ NIMB_NLS=$root/build/nls/ \
  build/programs/h5export/h5export -ip:"$work/sample.prd" -op:"$work/sample.h5"
echo "h5export wrote $(stat -c %s "$work/sample.h5") bytes:"
h5dump -H "$work/sample.h5"
