#!/usr/bin/env bash
# Runs the locator on the bundled example. Reading object modules and
# locating are not built yet, so it loads the example's description (which
# reports that there are no object modules to locate) and then writes the
# description preprocessed, as "qaven -E" does.
set -u
qaven=$(realpath "$1")
cd "$(dirname "$0")"
echo "Loading the bundled description (qaven tri.dsc); no object modules are given:"
COPYRIGHT=KORVANE "$qaven" tri.dsc
status=$?
echo "exit status $status"
[ $status -eq 0 ] || exit $status  # a failed run fails the demo, and CI with it
echo "The description preprocessed (qaven -E tri.dsc):"
COPYRIGHT=KORVANE "$qaven" -E tri.dsc
status=$?
echo "exit status $status"
exit $status
