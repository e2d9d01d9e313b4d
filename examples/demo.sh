#!/usr/bin/env bash
# Runs the locator on the bundled example.
set -eu
qaven=$1
echo "The locate run is not built yet: this runs the program and shows its exit status."
"$qaven"; echo "exit status $?"
