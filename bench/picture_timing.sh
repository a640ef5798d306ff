# Shared by the picture benchmarks (sourced): the bench tool check, a work
# directory removed at exit, and the timing helpers.
# bench_setup NAME BUILD_DIR: sets tool (BUILD_DIR/bench/NAME) and work.
bench_setup() {
  tool=$2/bench/$1
  if [ ! -x "$tool" ]; then
    echo "no $1 at $tool: build it first (cmake --build $2 --target $1)" >&2
    exit 1
  fi
  work=$(mktemp -d "${TMPDIR:-/var/tmp}/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}
now() { date +%s.%N; }
best() { sort -g | head -1; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
