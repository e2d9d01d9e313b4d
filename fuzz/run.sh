#!/usr/bin/env bash
# Runs each fuzz target for a while, one after the other, on a corpus that
# grows across runs (build/fuzz/corpus/<target>) seeded from the fixtures and
# the test-side module writer. An input may take FUZZ_TIMEOUT seconds (2) and
# 500 MB at most; each one slower than FUZZ_SLOW seconds (1) is kept too (on
# a loaded machine raise both: they are wall-clock times). Inputs that broke a
# target are left in build/fuzz/artifacts/<target>, and the script then fails;
# a timeout that does not come back when its input runs alone restarts it.
# Usage: fuzz/run.sh <build dir> <seconds per target> [target...]
set -euo pipefail
build=$(cd "$1" && pwd) seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(cpp_e dsc_parse words obj locate)
root=$(cd "$(dirname "$0")/.." && pwd)

# The fixtures of the named folders whose names end in .<extension>, each
# prefixed with its folder's name, as names repeat across folders; a
# compressed one is seeded unpacked.
copy_fixtures() {  # corpus folder, extension, fixture folders...
  local corpus=$1 extension=$2 folder f name
  shift 2
  for folder in "$@"; do
    for f in "$root/tests/fixtures/$folder"/*."$extension"; do
      [ -e "$f" ] || continue
      name=$corpus/$folder-$(basename "$f" .gz)
      case $f in
        *.gz) gzip -dc "$f" >"$name" ;;
        *) cp "$f" "$name" ;;
      esac
    done
  done
}

seed() {  # target, corpus folder
  case $1 in
    cpp_e | dsc_parse)
      copy_fixtures "$2" dsc dsc cpp overlap hostile locate board
      cp "$root"/examples/*.dsc "$2"/ ;;
    words)
      cp "$root"/tests/fixtures/options/* "$2"/ ;;
    obj | locate)
      "$build/fuzz/fuzz_obj_seeds" "$2"
      copy_fixtures "$2" out hostile locate board
      copy_fixtures "$2" out.gz hostile ;;
  esac
}

dictionary() {  # target
  case $1 in
    obj | locate) echo "$root/fuzz/obj.dict" ;;
    *) echo "$root/fuzz/dsc.dict" ;;
  esac
}

# A timeout or a slow input on a loaded machine may be the load's: such an
# input is run again alone, and when it then takes less than the slow limit
# it is put aside in build/fuzz/restarts/<target> and the target goes on for
# the time left. Anything else ends the script.
load_timeouts_only() {  # target, artifacts folder, restarts folder
  local f ms
  for f in "$2"/*; do
    [[ $(basename "$f") == timeout-* || $(basename "$f") == slow-unit-* ]] || return 1
    ms=$("$build/fuzz/fuzz_$1" -runs=1 "$f" 2>&1 | sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p')
    [ -n "$ms" ] && [ "$ms" -lt $(("${FUZZ_SLOW:-1}" * 1000)) ] || return 1
    echo "fuzz: $(basename "$f") takes $ms ms alone: restarting"
    mv "$f" "$3"/
  done
}

for t in "${targets[@]}"; do
  corpus=$build/corpus/$t artifacts=$build/artifacts/$t restarts=$build/restarts/$t
  mkdir -p "$corpus" "$artifacts" "$restarts"
  [ -n "$(ls -A "$corpus")" ] || seed "$t" "$corpus"
  echo "fuzz: $t for ${seconds}s"
  end=$((SECONDS + seconds)) segments=0 runs=0
  while [ $SECONDS -lt $end ]; do
    segments=$((segments + 1)) log=$build/fuzz-$t.log status=0
    "$build/fuzz/fuzz_$t" "$corpus" -dict="$(dictionary "$t")" -max_total_time=$((end - SECONDS)) \
      -max_len=10240 -timeout="${FUZZ_TIMEOUT:-2}" -malloc_limit_mb=500 \
      -rss_limit_mb=2048 -report_slow_units="${FUZZ_SLOW:-1}" \
      -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?
    grep -E '^(stat::|Slowest unit)|ERROR|SUMMARY|Done [0-9]+ runs|#[0-9]+.*DONE' "$log" || true
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    runs=$((runs + ${n:-0}))
    if [ -z "$(ls -A "$artifacts")" ]; then
      [ $status -eq 0 ] || { echo "fuzz: $t stopped with status $status"; tail -5 "$log"; exit 1; }
      continue
    fi
    load_timeouts_only "$t" "$artifacts" "$restarts" || { echo "fuzz: $t left inputs in $artifacts"; exit 1; }
  done
  echo "fuzz: $t: $runs executions in $segments segment(s)"
done
