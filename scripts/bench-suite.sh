#!/usr/bin/env bash
# Times a one-thread run of the suite beside its floor: the same sandbox
# homes, spool and tool runs made by a minimal C program (selftests/bench),
# the same floor with each tool run under the suite's reaper (what
# containment costs by itself), and any other suite executables given (for
# example one built before a change), interleaved in one loop
# (selftests/bench/interleave) so that all see the same machine load. Prints
# each one's median and mean and the ratio of its median to the floor's.
#
# Usage: scripts/bench-suite.sh BUILD_DIR [RUNS] [OTHER_SUITE...]
set -euo pipefail
build=$1
runs=${2:-20}
shift $(($# < 2 ? $# : 2))
vorn="$build/bin/vorn"
floor="$build/selftests/bench/suite_floor"
reaper="$build/bin/hook_chain_reaper"
interleave="$build/selftests/bench/interleave"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
# Every suite runs the same tool as the floor.
export HOOK_CHAIN_VORN
HOOK_CHAIN_VORN=$(realpath "$vorn")

programs=(floor "$floor" "$HOOK_CHAIN_VORN"
  --- "floor under the reaper" "$floor" "$HOOK_CHAIN_VORN" "$reaper"
  --- "$build/bin/hook_chain" "$build/bin/hook_chain" --test-threads 1)
for suite in "$@"; do
  programs+=(--- "$suite" "$suite" --test-threads 1)
done
"$interleave" "$runs" "${programs[@]}"
