#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test twice: in the normal
# build and in the AddressSanitizer/UndefinedBehaviorSanitizer build.  Between
# the two, a Release build is compiled (no tests run in it) and a packager's
# build without tests is installed and checked; after them every fuzz target
# runs for ten seconds.  Warnings are errors in all of them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
# One compiler cache for every build, so the Release builds compile each
# library source only once; paths are taken relative to the project.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
common=(-DNIMB_WERROR=ON -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "${common[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --no-tests=error)
}

echo "== normal build"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== release build (compile only)"
cmake -S . -B build-release -G Ninja "${common[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$jobs"
echo "== install check"
bash scripts/install_check.sh build-install "${common[@]}"
echo "== sanitizer build"
# A sanitizer report ends a process with its own exit status (86, 87), never
# the 1 of a refusal; the tests read the same file through CMake.
while IFS= read -r option; do export "${option?}"; done < cmake/sanitizer_options.txt
run_suite build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMB_SANITIZE=ON
echo "== fuzz (10 s per target)"
# Every input parser under libFuzzer with the sanitizers, a target a core at
# once; a finding fails the run.
NIMB_FUZZ_PARALLEL=$jobs bash scripts/fuzz 10
