#!/usr/bin/env bash
# Runs the locator's front end: its version, then a run with options only
# (no description is read yet), showing the messages and the exit status.
set -u
qaven=$1
"$qaven" -V; echo "exit status $?"
"$qaven" -v -f2 -w5 -xq; echo "exit status $?"
"$qaven" -WAE -x; echo "exit status $? (-WAE: a warning fails the run)"
