#!/usr/bin/env bash
# Locates the bundled example: the module demo.out (made by the project's
# module writer from demo.mw) in the description tri.dsc, and writes the
# located image as the absolute IEEE 695 file a.abs in build/demo (or in
# the folder given as the second argument).
set -u
qaven=$(realpath "$1")
examples=$(cd "$(dirname "$0")" && pwd)
out_dir=${2:-$examples/../build/demo}
mkdir -p "$out_dir" || exit 2
out=$(cd "$out_dir" && pwd)/a.abs
cd "$examples"
echo "Locating demo.out with tri.dsc (qaven -d tri.dsc demo.out -o $out):"
COPYRIGHT=KORVANE "$qaven" -d tri.dsc demo.out -o "$out"
status=$?
echo "exit status $status"
[ $status -eq 0 ] || exit $status  # a failed run fails the demo, and CI with it
echo "Wrote the absolute file $out ($(wc -c < "$out") bytes)."
