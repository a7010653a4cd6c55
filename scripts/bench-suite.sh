#!/usr/bin/env bash
# Times a one-thread run of the suite beside its floor: the same sandbox
# homes and tool runs made by a minimal C program (selftests/bench), and
# beside any other suite executables given (for example one built before a
# change), interleaved in one loop so that all see the same machine load.
# Prints each one's mean and its ratio to the floor.
#
# Usage: scripts/bench-suite.sh BUILD_DIR [RUNS] [OTHER_SUITE...]
set -euo pipefail
build=$1
runs=${2:-20}
shift $(($# < 2 ? $# : 2))
vorn="$build/bin/vorn"
floor="$build/selftests/bench/suite_floor"
suites=("$build/bin/hook_chain" "$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"

now_ns() { date +%s%N; }

# measure PROGRAM ARGUMENT...: adds the run's nanoseconds to total[PROGRAM].
declare -A total
measure() {
  local start
  start=$(now_ns)
  "$@" >/dev/null 2>&1 || {
    echo "bench-suite: $1 failed" >&2
    exit 1
  }
  total[$1]=$((${total[$1]:-0} + $(now_ns) - start))
}

for _ in $(seq "$runs"); do
  measure "$floor" "$vorn"
  for suite in "${suites[@]}"; do
    measure "$suite" --test-threads 1
  done
done

floor_ms=$((total[$floor] / runs / 1000000))
echo "floor: ${floor_ms} ms per run ($runs runs)"
for suite in "${suites[@]}"; do
  mean_ns=$((total[$suite] / runs))
  echo "$suite: $((mean_ns / 1000000)) ms per run, $(awk -v a="$mean_ns" -v b="${total[$floor]}" -v r="$runs" 'BEGIN { printf "%.2f", a / (b / r) }') x the floor"
done
