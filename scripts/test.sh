#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test twice: in the normal
# build and in the AddressSanitizer/UndefinedBehaviorSanitizer build.  Between
# the two, a Release build is compiled (no tests run in it) and a packager's
# build without tests is installed and checked.  Warnings are errors in all
# of them.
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
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_suite build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMB_SANITIZE=ON
