#!/usr/bin/env bash
# Writes the seed inputs of one fuzz target into a directory:
#   seeds.sh BUILD_DIR TARGET OUT_DIR
# Seeds are generated here at every run, never committed: products from the
# product builder, UF volumes from the sample maker, raw products from the raw
# builder, configuration lines as the tests use them.
set -euo pipefail
build=$1 target=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
mkdir -p "$out"

# A configuration seed: the choosing byte, then the lines.
conf_seed() {
  local name=$1 byte=$2; shift 2
  { printf "\\x$byte"; printf '%s\n' "$@"; } > "$out/$name"
}

case $target in
  fuzz_product | fuzz_grib)
    py=/usr/bin/python3
    for t in PPI RHI CAPPI XSECT TOPS RAIN1 RAINN VVP VIL MAX IMAGE COMP BASE HMAX SRI USER; do
      "$py" "$support/product_builder.py" "$out/$t" --type "$t" --size 4 3 1
    done
    "$py" "$support/product_builder.py" "$out/RAW" --type RAW
    "$py" "$support/product_builder.py" "$out/PPI16" --type PPI --data-type 9 --size 4 3 1
    "$py" "$support/product_builder.py" "$out/PPI_ratio" --type PPI --prf 1000 --prf-ratio 3 --size 2 2 1
    "$py" "$support/product_builder.py" "$out/PPI_merc" --type PPI --projection MERCATOR --size 3 3 1
    for p in MERCATOR POLSTEREO PERSPECTIVE EDC; do
      "$py" "$support/product_builder.py" "$out/CAPPI_$p" --type CAPPI --projection "$p" --size 4 3 1
    done
    "$py" "$support/product_builder.py" "$out/RAINN_EDC" --type RAINN --data-type 37 --projection EDC --size 3 3 1
    "$py" "$support/product_builder.py" "$out/TOPS_MERC" --type TOPS --data-type 27 --projection MERCATOR --size 3 3 1
    for n in short-file bad-header-id bad-config-id size-mismatch short-data unknown-type unknown-data-type zero-pixel; do
      "$py" "$support/product_builder.py" "$out/neg_$n" --type PPI --size 3 2 1 --negative "$n"
    done
    ;;
  fuzz_raw_volume)
    "$build/tests/fuzz/make_raw_seeds" "$out"
    ;;
  fuzz_uf)
    "$build/tests/support/make_uf_sample" "$out/one_sweep.uf" 1 4 8 1000 >/dev/null
    "$build/tests/support/make_uf_sample" "$out/two_sweeps.uf" 2 6 16 500 >/dev/null
    ;;
  fuzz_ray_code)
    printf '\x10\x00\x05\x00\x03\x80\x11\x00\x22\x00\x33\x00\x01\x00' > "$out/runs"
    printf '\x00\x01\x01\x00' > "$out/absent"
    printf '\x02\x00\xff\x7f\x01\x00' > "$out/overflow"
    printf '\x40\x00\x02\x00\x01\x00\x02\x00\x00\x00\x01\x00' > "$out/odd_words"
    ;;
  fuzz_status_format)
    printf '\x3a\x02\x2a\x00\x00\x00\x00\x00\x00\x00%-8s%-8s%-8s%s\0%s' "" "" "" "Value %d of %s at %08X" "text" \
      > "$out/mixed"
    printf '\x81\x00%032d%s' 0 'Ratio %5.2d%% \\n\\033' > "$out/escapes"
    ;;
  fuzz_config)
    conf_seed h5export 01 "LOG BOTH" "VERBOSE" "DEFAULT ANGLES 0.5 1.5 -2.5" "DEFAULT PRF 999.5" \
      "DEFAULT PULSEWIDTH 0.8" "DEFAULT WAVELENGTH 5.33cm" "DOPPLER_TIME_OFFSET -3600" \
      'SITE 12345 "NIMB system" VAN* 3 "Van Place" VAN -120 EET UTC 1.5' \
      'TASK PVOL van* * d... SCAN DBZ * * * t1 t2 "area one"' "# comment"
    conf_seed ufimport 02 "DEVICE_NUMBER 1" "SITE KTLX* Oklahoma 360" "TASK KTLX* PPI 0.5 VOLUME_A -30" \
      "DATA DZ dBZ 1 0" "SWEEP_SKIP 1 3" "WAVE_LENGTH_OVERRIDE 5.33" "FIXED_ANGLE_CHANGE 0.2" \
      "RAY_REQUIRES DZ" "ALLOW_MIXED_BIN_SPACING"
    conf_seed gribexport 03 "LOG NONE" "VERBOSE" "MIN_REFLECTIVITY -10" "ID CENTER 86" "ID PROCESS 1" \
      "DBZ 1 2 3"
    conf_seed satimport 04 "SITE TESTSITE" "VERBOSE"
    conf_seed bufr 05 "LOG FILE" "SITE 1 2 3" "GTS_SOURCE EFKL" "GTS ON" "BUFR_LOCATION CORNERS" \
      "SITE_SOURCE STATION" "GTS_BULLETIN_ID 01"
    conf_seed reader 00 "  a b c" '"quoted token" x' "$(printf 'x%.0s' {1..200})"
    ;;
  fuzz_pbm)
    printf 'P1\n# a bitmap\n3 2\n1 0 1\n0 1 0\n' > "$out/p1"
    printf 'P2\n2 2\n300\n0 100 200 300\n' > "$out/p2"
    printf 'P3\n1 1\n255\n1 2 3\n' > "$out/p3"
    printf 'P4\n9 2\n\xff\x80\x00\x00' > "$out/p4"
    printf 'P5\n2 2\n255\n\x00\x10\x20\x30' > "$out/p5"
    printf 'P5\n2 1\n65535\n\x12\x34\xff\xff' > "$out/p5_16"
    printf 'P6\n1 2\n255\n\x01\x02\x03\x04\x05\x06' > "$out/p6"
    ;;
  fuzz_bufr_sections)
    "$build/tests/fuzz/make_bufr_seeds" "$here/../../config/descr.txt" "$out" 2>/dev/null
    ;;
  fuzz_bufr_table)
    cp "$here/../../config/descr.txt" "$out/shipped"
    printf '.descriptors\n0 01 001 BLOCK 0 0 7 NUMERIC\n3 01 001  0 01 001\n          0 01 001\n' > "$out/small"
    ;;
  fuzz_setup)
    for byte in 00 01 02 03 04 05; do
      { printf "\\x$byte"
        printf '%s\n' 'color_setup.sVersion = "8.08"' 'color_setup.colormap.set[0].sname = "rain"' \
          'color_setup.colormap.special.background.ired = 12' 'color_setup.colormap.colormap[1][1].ired = 3' \
          'color_setup.colormap.set[1].icolors[15] = 10' 'color_setup.dtype[14].scales[7].sname = "x"'
      } > "$out/structure_$byte"
    done
    ;;
  fuzz_self_check)
    printf 'NIM' > "$out/near"
    ;;
  *)
    ;;
esac
