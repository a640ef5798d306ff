#!/usr/bin/env bash
# A packager's build: configures a Release build without tests in BUILD_DIR
# (default build-install), builds it, installs it into a temporary prefix and
# checks that the prefix holds every program of the project in bin/ and
# nothing else, that each runs ("-h" gives its usage on standard error and
# exit status 1), and that neither GoogleTest nor Google Benchmark was looked
# for.  Further arguments go to the configure step.
#
# Usage: scripts/install_check.sh [BUILD_DIR [CMAKE_ARGS...]]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-install}
shift || true
fail() { echo "install check: $*" >&2; exit 1; }

# A fresh cache, so nothing looked for by an earlier configure is left in it.
cmake --fresh -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

if grep -Eiq '^(gtest|gmock|benchmark)[a-z_]*:' "$build/CMakeCache.txt"; then
  fail "a build without tests looked for GoogleTest or Google Benchmark"
fi

mapfile -t programs < "$build/nimb_programs.txt"
[ ${#programs[@]} -gt 0 ] || fail "the build lists no programs"

expected=$(printf 'bin/%s\n' "${programs[@]}" | sort)
installed=$(cd "$prefix" && find . -mindepth 1 -not -type d -printf '%P\n' | sort)
[ "$installed" = "$expected" ] || fail "$prefix holds
$installed
instead of
$expected"

for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not executable"
  status=0
  env -i "$prefix/bin/$p" -h >/dev/null 2>"$work/usage" || status=$?
  [ "$status" -eq 1 ] || fail "$p -h ended with status $status, not 1"
  grep -q -- '-help' "$work/usage" || fail "$p -h printed no usage: $(cat "$work/usage")"
done
echo "install check: ${#programs[@]} programs installed and run: ${programs[*]}"
