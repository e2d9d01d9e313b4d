#!/usr/bin/env bash
# Runs each fuzz target for a while, one after the other, on a corpus that
# grows across runs (build/fuzz/corpus/<target>) seeded from the fixtures.
# Usage: fuzz/run.sh <build dir> <seconds per target> [target...]
set -euo pipefail
build=$(cd "$1" && pwd) seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(cpp_e dsc_parse words)
root=$(cd "$(dirname "$0")/.." && pwd)

seed() {  # target, corpus folder
  case $1 in
    cpp_e | dsc_parse)
      cp "$root"/tests/fixtures/dsc/*.dsc "$root"/tests/fixtures/cpp/*.dsc "$root"/examples/*.dsc "$2"/ ;;
    words)
      cp "$root"/tests/fixtures/options/* "$2"/ ;;
  esac
}

for t in "${targets[@]}"; do
  corpus=$build/corpus/$t artifacts=$build/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  [ -n "$(ls -A "$corpus")" ] || seed "$t" "$corpus"
  echo "fuzz: $t for ${seconds}s"
  "$build/fuzz/fuzz_$t" "$corpus" -dict="$root/fuzz/dsc.dict" -max_total_time="$seconds" \
    -max_len=4096 -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$artifacts/" -print_final_stats=1 2>&1 |
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)|ERROR|SUMMARY|Done [0-9]+ runs' || true
  [ -z "$(ls -A "$artifacts")" ] || { echo "fuzz: $t left inputs in $artifacts"; exit 1; }
done
