#!/usr/bin/env bash
# Runs each fuzz target for a while, one after the other, on a corpus that
# grows across runs (build/fuzz/corpus/<target>) seeded from the fixtures and
# the test-side module writer. An input may take FUZZ_TIMEOUT seconds (2) and
# 500 MB at most; each one slower than FUZZ_SLOW seconds (1) is kept too (on
# a loaded machine raise both: they are wall-clock times). Inputs that broke a
# target are left in build/fuzz/artifacts/<target>, and the script then fails.
# Usage: fuzz/run.sh <build dir> <seconds per target> [target...]
set -euo pipefail
build=$(cd "$1" && pwd) seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(cpp_e dsc_parse words obj locate)
root=$(cd "$(dirname "$0")/.." && pwd)

seed() {  # target, corpus folder
  case $1 in
    cpp_e | dsc_parse)
      cp "$root"/tests/fixtures/dsc/*.dsc "$root"/tests/fixtures/cpp/*.dsc "$root"/tests/fixtures/overlap/*.dsc \
        "$root"/examples/*.dsc "$2"/ ;;
    words)
      cp "$root"/tests/fixtures/options/* "$2"/ ;;
    obj | locate)
      "$build/fuzz/fuzz_obj_seeds" "$2" ;;
  esac
}

dictionary() {  # target
  case $1 in
    obj | locate) echo "$root/fuzz/obj.dict" ;;
    *) echo "$root/fuzz/dsc.dict" ;;
  esac
}

# The whole locate is five runs of the program per input: five times the limits.
scale() {  # target
  case $1 in
    locate) echo 5 ;;
    *) echo 1 ;;
  esac
}

for t in "${targets[@]}"; do
  corpus=$build/corpus/$t artifacts=$build/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  [ -n "$(ls -A "$corpus")" ] || seed "$t" "$corpus"
  echo "fuzz: $t for ${seconds}s"
  "$build/fuzz/fuzz_$t" "$corpus" -dict="$(dictionary "$t")" -max_total_time="$seconds" \
    -max_len=10240 -timeout=$(("${FUZZ_TIMEOUT:-2}" * $(scale "$t"))) -malloc_limit_mb=500 \
    -rss_limit_mb=2048 -report_slow_units=$(("${FUZZ_SLOW:-1}" * $(scale "$t"))) \
    -artifact_prefix="$artifacts/" -print_final_stats=1 2>&1 |
    grep -E '^(stat::|Slowest unit)|ERROR|SUMMARY|Done [0-9]+ runs|#[0-9]+.*DONE' || true
  [ -z "$(ls -A "$artifacts")" ] || { echo "fuzz: $t left inputs in $artifacts"; exit 1; }
done
