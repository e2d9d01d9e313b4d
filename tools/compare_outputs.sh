#!/usr/bin/env bash
# Runs two qaven programs on the same inputs and reports every difference in
# what they leave behind: exit status, standard output, standard error and
# every file written (absolute file, map, chip files, error file).
#
#   tools/compare_outputs.sh [-k] [-w WORK] OLD_QAVEN NEW_QAVEN
#
# Inputs: the bundled example (examples/) and the workloads of `make bench`
# (1k, 10k and 100k sections, both description styles), written by qvbench
# --generate. QVBENCH names qvbench (default build/release/bench/qvbench,
# which `make bench` or `make compare` builds). Each workload runs in every
# output format (-f0 .. -f4), plain and with -M -g, and once each with -p and
# -err; the example also runs with a missing module and a missing description.
#
# Both programs are copied to WORK/bin/{old,new}/qaven and run as "qaven"
# through PATH, in the same folder (a fresh link copy of the workload), with
# the same arguments and environment, so that names derived from the program
# and the folder are equal. The date numbers of IEEE 695 and QUOB 695 headers
# and temporary names are masked (tools/compare/outcmp.py). One line per
# difference, then a summary; exit status 0 when there is none, 1 otherwise.
# WORK (default a new folder under /tmp) is removed at the end unless -k.
set -u
keep=0
work=
while getopts kw: flag; do
  case $flag in
    k) keep=1 ;;
    w) work=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 2 ]; then
  echo "usage: $0 [-k] [-w WORK] OLD_QAVEN NEW_QAVEN" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
outcmp="$repo/tools/compare/outcmp.py"
qvbench=${QVBENCH:-$repo/build/release/bench/qvbench}
for program in "$1" "$2"; do
  [ -x "$program" ] || { echo "$0: $program is not a program" >&2; exit 2; }
done
[ -x "$qvbench" ] || { echo "$0: no qvbench at $qvbench (make compare builds it, or set QVBENCH)" >&2; exit 2; }
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/qaven-compare.XXXXXX)
else
  rm -rf "$work" && mkdir -p "$work"
  work=$(cd "$work" && pwd)
fi
started=$SECONDS
mkdir -p "$work/bin/old" "$work/bin/new" "$work/in/examples" "$work/tmp"
cp "$1" "$work/bin/old/qaven" && cp "$2" "$work/bin/new/qaven" || exit 2
cp "$repo"/examples/*.dsc "$repo"/examples/*.out "$work/in/examples/" || exit 2
"$qvbench" --generate --work "$work/in/bench" --ld /nonexistent --as /nonexistent 2>"$work/qvbench.log" ||
  { cat "$work/qvbench.log" >&2; exit 2; }

runs=0
differing=0
# run_pair LABEL INPUT_DIR ARGS...: one run of each program in WORK/run, a
# fresh copy of INPUT_DIR; what each left there is kept in WORK/result/SIDE.
run_pair() {
  local label=$1 inputs=$2
  shift 2
  rm -rf "$work/result"
  local side
  for side in old new; do
    rm -rf "$work/run" "$work/tmp" && cp -al "$inputs" "$work/run" && mkdir "$work/tmp" || exit 2
    (cd "$work/run" &&
      env -i PATH="$work/bin/$side:/usr/bin:/bin" TMPDIR="$work/tmp" COPYRIGHT=KORVANE LANG=C \
        qaven "$@" >"$work/stdout" 2>"$work/stderr" </dev/null
      echo $? >"$work/status")
    mkdir -p "$work/result/$side" && mv "$work/run" "$work/result/$side/folder" &&
      mv "$work/stdout" "$work/stderr" "$work/status" "$work/result/$side/" &&
      mv "$work/tmp" "$work/result/$side/tmp" || exit 2
  done
  runs=$((runs + 1))
  python3 "$outcmp" --label "$label" "$work/result/old" "$work/result/new" || differing=$((differing + 1))
}

# run_formats LABEL INPUT_DIR ARGS...: every format plain and with -M -g, then -p and -err.
run_formats() {
  local label=$1 inputs=$2
  shift 2
  local format
  echo "$label ..." >&2
  for format in 0 1 2 3 4; do
    run_pair "$label -f$format" "$inputs" "-f$format" "$@"
    run_pair "$label -f$format -M -g" "$inputs" "-f$format" -M -g "$@"
  done
  run_pair "$label -p" "$inputs" -p "$@"
  run_pair "$label -err" "$inputs" -err "$@"
}

run_formats "examples" "$work/in/examples" -d tri.dsc demo.out -o a.abs
run_pair "examples missing module -err" "$work/in/examples" -err -d tri.dsc demo.out missing.out -o a.abs
run_pair "examples missing description" "$work/in/examples" -d missing.dsc demo.out -o a.abs
for size in 1k 10k 100k; do
  dir="$work/in/bench/$size"
  modules=$(cd "$dir" && ls m*.out | sort -V)
  for style in wildcard per-section; do
    # shellcheck disable=SC2086  # the module names hold no blanks
    run_formats "bench $size $style" "$dir" -d "$style.dsc" -o a.abs $modules
  done
done

echo "$differing differing of $runs runs compared in $((SECONDS - started)) s"
if [ $keep -eq 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
[ $differing -eq 0 ]
