#!/usr/bin/env bash
# Runs the locator on the bundled example. Locating is not built yet, so it
# preprocesses the example's description, as "qaven -E" does.
set -u
qaven=$(realpath "$1")
cd "$(dirname "$0")"
echo "Locating is not built yet: this writes the bundled description preprocessed (qaven -E tri.dsc)."
COPYRIGHT=KORVANE "$qaven" -E tri.dsc
status=$?
echo "exit status $status"
exit $status  # a failed run fails the demo, and CI with it
