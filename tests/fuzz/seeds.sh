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
    # Found by a long run: two sizes clipped near the int range, whose pixmap
    # byte count overflowed 64 bits.
    printf 'P3\x05 \xd2\xf42111111111111111111 \xd2\xf42111111111111111112' > "$out/pixmap_sizes_past_int"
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
  fuzz_rainbow)
    "$build/tests/fuzz/make_rainbow_seeds" "$out"
    ;;
  fuzz_gauge)
    printf 'TIME 200406011230\n# readings\nCODE G1 LONLAT 24.5 60.2 RRATE 2.5 QUAL 7\nSPAN 30\n%s\n' \
      'CODE G2 LONLAT 25.0 60.5 RFALL 3 Z/R 200 1.6 REM a remark' > "$out/two_gauges"
    printf 'TIME 200401011200\nCODE G9 LONLAT 1 2 RRATE 1\nCODE G1 RRATE 1\n' > "$out/skipped_and_bad"
    ;;
  fuzz_hdfsat_dump)
    one_per_line() { local text=$1 i; for ((i = 0; i < ${#text}; i++)); do printf '%s   \n' "${text:i:1}"; done; }
    { printf '\x00'; one_per_line '+proj=nsper +a=6378137'; } > "$out/projection"
    { printf '\x01'; one_per_line '13 DEC 2026 10:45'; } > "$out/time"
    printf '\x02%s\n' '60.000000 ' > "$out/latitude"
    printf '\x03%s\n' '-24.500000 ' > "$out/longitude"
    printf '\x04%s\n%s\n' '1.000000 ' '2.500000 ' > "$out/resolution"
    printf '\x05File name: f.hdf \n\nVariable Name = IMAGE\n\t Rank = 2\n\t Dim0: Name=y\n\t\t Size = 3\n%s' \
      '\t\t Number of attributes = 0\n\t Dim1: Name=x\n\t\t Size = 4\n' > "$out/dimensions"
    { printf '\x06'; one_per_line '31 MAR 2024 23:59'; } > "$out/stored_time"
    printf '\x01%s\n' "Vdata with name 'x': not found" > "$out/not_found"
    ;;
  fuzz_vil)
    py=/usr/bin/python3
    "$py" "$support/product_builder.py" "$out/vil" --type VIL --data-type 33 --size 4 3 --law 20000 1500 \
      --info bottom=0 --info top=1000000 --name VILPROD --pattern const:10001
    "$py" "$support/product_builder.py" "$out/vil_thin" --type VIL --data-type 33 --size 2 2 --law 20000 1500 \
      --info bottom=0 --info top=500 --name VILPROD
    ;;
  fuzz_gageadjust)
    py=/usr/bin/python3
    "$py" "$support/product_builder.py" "$out/rain.prd" --type RAIN1 --data-type 37 --size 12 12 \
      --pixel 100000 100000 --radar 6000 6000 --projection AED --lat 60 --lon 25 --proj-lat 60 --proj-lon 25 \
      --name RAINFALL --pattern const:2000
    "$py" "$support/product_builder.py" "$out/gauges.prd" --type GAGE --gauge G1,60,25,1234 \
      --gauge G2,60.02,25.05,300,5,0 --gauge G3,61,26,65535,5,0
    "$py" - "$out/rain.prd" "$out/gauges.prd" "$out/rain_and_gauges" <<'PY'
import struct, sys
rain = open(sys.argv[1], 'rb').read()
gauges = open(sys.argv[2], 'rb').read()
open(sys.argv[3], 'wb').write(struct.pack('<I', len(rain)) + rain + gauges)
PY
    rm "$out/rain.prd" "$out/gauges.prd"
    ;;
  fuzz_gif)
    pgmramp -lr 9 5 | pamtogif > "$out/grey.gif" 2>/dev/null
    ppmpat -g2 -randomseed 3 11 7 | pnmquant 16 2>/dev/null | pamtogif -interlace > "$out/interlaced.gif" 2>/dev/null
    pgmramp -diag 4 4 | pamtogif -comment hello > "$out/comment.gif" 2>/dev/null
    ;;
  fuzz_jpeg)
    ppmpat -g2 -randomseed 3 16 8 > "$out/colour.ppm"
    cjpeg -quality 50 "$out/colour.ppm" > "$out/colour.jpg"
    cjpeg -grayscale "$out/colour.ppm" | wrjpgcom -comment note > "$out/grey_comment.jpg"
    cjpeg -progressive "$out/colour.ppm" > "$out/progressive.jpg"
    cjpeg -arithmetic -restart 1 "$out/colour.ppm" > "$out/arithmetic.jpg"
    rm "$out/colour.ppm"
    ;;
  fuzz_tiff)
    ppmpat -g2 -randomseed 3 8 6 > "$out/colour.ppm"
    pamtotiff "$out/colour.ppm" > "$out/rgb.tif" 2>/dev/null
    ppmtopgm "$out/colour.ppm" | pamtotiff -lzw > "$out/grey_lzw.tif" 2>/dev/null
    ppmtopgm "$out/colour.ppm" | pgmtopbm 2>/dev/null | pamtotiff -g4 > "$out/bw_g4.tif" 2>/dev/null
    pnmquant 16 "$out/colour.ppm" 2>/dev/null | pamtotiff -packbits -msb2lsb > "$out/palette.tif" 2>/dev/null
    rm "$out/colour.ppm"
    ;;
  fuzz_self_check)
    printf 'NIM' > "$out/near"
    ;;
  *)
    ;;
esac
