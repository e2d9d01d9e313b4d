#!/usr/bin/env bash
# Runs each fuzz target for a while, one after the other, on a corpus that
# grows across runs (build/fuzz/corpus/<target>) seeded from the fixtures and
# the test-side module writer. An input may take 2 s and 500 MB at most; each
# one slower than 1 s is reported. Inputs that broke a target are left in
# build/fuzz/artifacts/<target>, and the script then fails.
# Usage: fuzz/run.sh <build dir> <seconds per target> [target...]
set -euo pipefail
build=$(cd "$1" && pwd) seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(cpp_e dsc_parse words obj)
root=$(cd "$(dirname "$0")/.." && pwd)

seed() {  # target, corpus folder
  case $1 in
    cpp_e | dsc_parse)
      cp "$root"/tests/fixtures/dsc/*.dsc "$root"/tests/fixtures/cpp/*.dsc "$root"/examples/*.dsc "$2"/ ;;
    words)
      cp "$root"/tests/fixtures/options/* "$2"/ ;;
    obj)
      "$build/fuzz/fuzz_obj_seeds" "$2" ;;
  esac
}

dictionary() {  # target
  case $1 in
    obj) echo "$root/fuzz/obj.dict" ;;
    *) echo "$root/fuzz/dsc.dict" ;;
  esac
}

for t in "${targets[@]}"; do
  corpus=$build/corpus/$t artifacts=$build/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  [ -n "$(ls -A "$corpus")" ] || seed "$t" "$corpus"
  echo "fuzz: $t for ${seconds}s"
  "$build/fuzz/fuzz_$t" "$corpus" -dict="$(dictionary "$t")" -max_total_time="$seconds" \
    -max_len=10240 -timeout=2 -malloc_limit_mb=500 -rss_limit_mb=2048 -report_slow_units=1 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 2>&1 |
    grep -E '^(stat::|Slowest unit)|ERROR|SUMMARY|Done [0-9]+ runs|#[0-9]+.*DONE' || true
  [ -z "$(ls -A "$artifacts")" ] || { echo "fuzz: $t left inputs in $artifacts"; exit 1; }
done
