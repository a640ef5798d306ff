#!/usr/bin/env bash
# A packager's build: configures a Release build without tests in BUILD_DIR
# (default build-install), builds it, installs it into a temporary prefix and
# checks that the prefix holds every program of the project in bin/, the
# message catalogues in share/nimb/nls/C/, the files of config/ (descr.txt
# and the example configurations) in share/nimb/config/ and the user guide in
# share/doc/nimb/, and nothing else; that each program runs ("-h" gives its
# usage on standard error and exit status 1); that the installed catalogues
# give the programs their texts; that bufrexport runs from the installed tree
# with the installed descr.txt, as its guide page says; and that neither
# GoogleTest nor Google Benchmark was looked for.  Further arguments go to
# the configure step.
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

catalogues=$(cd lib && find . -name 'nimb_signal*.msg' -printf '%f\n' | sed 's/\.msg$/.cat/')
[ -n "$catalogues" ] || fail "the sources hold no message catalogue"
expected=$({
  printf 'bin/%s\n' "${programs[@]}"
  printf 'share/nimb/nls/C/%s\n' $catalogues
  (cd config && find . -mindepth 1 -not -type d -printf 'share/nimb/config/%P\n')
  (cd docs/programs && find . -mindepth 1 -name '*.md' -printf 'share/doc/nimb/%P\n')
} | sort)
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

# The installed catalogues give a status its text: a program started without
# NIMB_CONFIG names the variable in words instead of by message number.
nls=$prefix/share/nimb/nls/
status=0
env -i NIMB_NLS="$nls" "$prefix/bin/gribexport" </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "gribexport without NIMB_CONFIG ended with status $status, not 1"
[ "$(cat "$work/err")" = "Environment variable NIMB_CONFIG is not set" ] ||
  fail "gribexport with NIMB_NLS=$nls printed: $(cat "$work/err")"

# bufrexport from the installed tree, set up as its guide page says: the
# installed descr.txt copied into the NIMB_CONFIG directory beside
# bufrexport.conf.  The input product comes from the test builder of the
# source tree.
mkdir "$work/conf"
cp "$prefix/share/nimb/config/descr.txt" "$work/conf/"
printf 'LOG TERM\nSITE 2 975 DEMOSITE 0 0 60.2 24.9\n' > "$work/conf/bufrexport.conf"
/usr/bin/python3 tests/support/product_builder.py "$work/cappi.prd" --type CAPPI --data-type 2 \
  --size 100 100 --pixel 100000 100000 --projection POLSTEREO --info height=150000 \
  --site DEMOSITE --lat 60.2 --lon 24.9 --proj-lat 60 --proj-lon 25 \
  --name CAPPI_DBZ --time 2004-06-01T12:00:00 --pattern ramp >/dev/null
status=0
env -i TZ=UTC NIMB_CONFIG="$work/conf/" NIMB_LOG="$work/" NIMB_NLS="$nls" "$prefix/bin/bufrexport" -colors:8 \
  <"$work/cappi.prd" >"$work/cappi.bufr" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "installed bufrexport ended with status $status: $(cat "$work/err")"
[ "$(head -c 4 "$work/cappi.bufr")" = BUFR ] || fail "installed bufrexport wrote no BUFR message"
grep -q '^Converted CAPPI product: CAPPI_DBZ' "$work/err" || fail "installed bufrexport logged: $(cat "$work/err")"

echo "install check: ${#programs[@]} programs installed and run: ${programs[*]}"
echo "install check: catalogues, descr.txt, example configurations and the guide installed; bufrexport ran from them"
