#!/usr/bin/env bash
# The main job on a bundled sample: sets up the machine, builds the suite and
# carries a sample Universal Format radar volume through ufimport (a raw
# product) and h5export into an ODIM HDF5 polar volume.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec bash scripts/demo_uf.sh
