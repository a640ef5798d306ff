#!/bin/sh
# Stands in for the HDF dump tool where the real one cannot give what a test
# needs (a failing run, a layout of its own).  Called as the tool is:
#   hdp dumpvd|dumpsds -n NAME [-d|-h] [-b] INPUT
# it prints the file "$HDP_STANDIN_DIR/NAME.MODE" (MODE: d, h, or b for a
# binary data dump) and ends with the number in "NAME.MODE.status" when
# there is one (else 0).  Every call's arguments are added, one per line
# after a line "--", to "$HDP_STANDIN_DIR/calls".
dir=${HDP_STANDIN_DIR:?}
printf -- '--\n' >> "$dir/calls"
printf '%s\n' "$@" >> "$dir/calls"
name=""
mode=""
while [ $# -gt 1 ]; do
    case $1 in
        -n) name=$2; shift ;;
        -d) mode=d ;;
        -h) mode=h ;;
        -b) mode=b ;;
    esac
    shift
done
if [ -f "$dir/$name.$mode" ]; then cat "$dir/$name.$mode"; fi
if [ -f "$dir/$name.$mode.status" ]; then exit "$(cat "$dir/$name.$mode.status")"; fi
exit 0
