#!/usr/bin/env bash
# The main job on a bundled sample: sets up the machine, builds the suite and
# carries a sample radar product into an ODIM HDF5 file with h5export.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec bash scripts/demo_product.sh
