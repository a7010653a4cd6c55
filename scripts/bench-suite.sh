#!/usr/bin/env bash
# Times a one-thread run of the suite beside its floor: the same sandbox
# homes, spool and tool runs made by a minimal C program (selftests/bench),
# the same floor with each tool run under the suite's reaper (what
# containment costs by itself), and any other suite executables given (for
# example one built before a change), interleaved in one loop so that all
# see the same machine load. Prints each one's mean and its ratio to the
# floor.
#
# Usage: scripts/bench-suite.sh BUILD_DIR [RUNS] [OTHER_SUITE...]
set -euo pipefail
build=$1
runs=${2:-20}
shift $(($# < 2 ? $# : 2))
vorn="$build/bin/vorn"
floor="$build/selftests/bench/suite_floor"
reaper="$build/bin/hook_chain_reaper"
suites=("$build/bin/hook_chain" "$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
# Every suite runs the same tool as the floor.
export HOOK_CHAIN_VORN
HOOK_CHAIN_VORN=$(realpath "$vorn")

now_ns() { date +%s%N; }

# measure PROGRAM ARGUMENT...: adds the run's nanoseconds to total[COMMAND],
# keyed by the whole command line.
declare -A total
measure() {
  local start
  start=$(now_ns)
  "$@" >/dev/null 2>&1 || {
    echo "bench-suite: $* failed" >&2
    exit 1
  }
  total[$*]=$((${total[$*]:-0} + $(now_ns) - start))
}

for _ in $(seq "$runs"); do
  measure "$floor" "$vorn"
  measure "$floor" "$vorn" "$reaper"
  for suite in "${suites[@]}"; do
    measure "$suite" --test-threads 1
  done
done

floor_ns=$((total["$floor $vorn"] / runs))
echo "floor: $((floor_ns / 1000)) us per run ($runs runs)"
# report NAME COMMAND: the mean of COMMAND and its ratio to the floor.
report() {
  local mean_ns=$((total[$2] / runs))
  echo "$1: $((mean_ns / 1000)) us per run, $(awk -v a="$mean_ns" -v b="$floor_ns" 'BEGIN { printf "%.2f", a / b }') x the floor"
}
report "floor under the reaper" "$floor $vorn $reaper"
for suite in "${suites[@]}"; do
  report "$suite" "$suite --test-threads 1"
done
