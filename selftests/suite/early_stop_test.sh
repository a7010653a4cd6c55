#!/usr/bin/env bash
# A run that ends early leaves no sandbox home and no running tool behind:
#   - --fail-fast with many threads and a tool that fails at once, repeated;
#   - --fail-fast while the other cases' tools are stalled;
#   - standard output closed by its reader (`| head -3`), repeated;
#   - SIGINT (to the whole process group, as a terminal sends it), SIGTERM
#     and SIGHUP while every hook-check hangs: the suite ends as the signal
#     would end it.
# Each run gets a temporary directory of its own, which must be empty after.
#
# Usage: early_stop_test.sh HOOK_CHAIN HOOK_CHAIN_FAULTY
set -euo pipefail
suite=$1
faulty_suite=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A new, empty temporary directory and stall directory for one run.
fresh_dirs() {
  rm -rf "$scratch/tmp" "$scratch/stalls"
  mkdir "$scratch/tmp" "$scratch/stalls"
}

expect_nothing_left() {
  local what=$1 entries
  entries=$(ls -A "$scratch/tmp")
  [[ -z "$entries" ]] || fail "$what: left in the temporary directory: $(echo $entries)"
  local stalled state
  for stalled in "$scratch/stalls"/*; do
    [[ -e "$stalled" ]] || continue
    # Gone, or a zombie waiting to be reaped: ended either way.
    state=$(awk '{ print $3 }' "/proc/${stalled##*/}/stat" 2>/dev/null || true)
    if [[ -n "$state" && "$state" != Z && "$state" != X ]]; then
      fail "$what: tool process ${stalled##*/} still running"
      kill -KILL "${stalled##*/}" 2>/dev/null || true
    fi
  done
}

run_env=(env -u TESTRUN_THREADS -u VORN_FAULT TESTRUN_UNSTABLE=1)

# fail_fast_runs WHAT COUNT VAR=VALUE...: --fail-fast with 7 threads under the
# fault tool, COUNT times; each ends with 101 and leaves nothing.
fail_fast_runs() {
  local what=$1 count=$2 run status
  shift 2
  echo "=== --fail-fast, $what, 7 threads, $count runs"
  for run in $(seq "$count"); do
    fresh_dirs
    status=0
    "${run_env[@]}" TMPDIR="$scratch/tmp" FAULTY_VORN_STALL_DIR="$scratch/stalls" "$@" \
      "$faulty_suite" -Z unstable-options --fail-fast --test-threads 7 >"$scratch/out" 2>&1 || status=$?
    [[ $status == 101 ]] || fail "fail-fast, $what, run $run: exit status $status"
    expect_nothing_left "fail-fast, $what, run $run"
  done
}
fail_fast_runs "a tool that fails at once" 30 VORN_FAULT=check-exit-3
fail_fast_runs "the other tools stalled" 5 VORN_FAULT=check-fail-empty-agent-stall-others

echo "=== | head -3, 4 threads, 20 runs"
for run in $(seq 20); do
  fresh_dirs
  # The suite ends with 101 when its reader went away first.
  "${run_env[@]}" TMPDIR="$scratch/tmp" "$suite" --test-threads 4 2>/dev/null | head -3 >/dev/null || true
  expect_nothing_left "| head -3 run $run"
done

echo "=== signals while every hook-check hangs"
# Job control: the suite runs in a process group of its own, where SIGINT is
# not ignored, as in an interactive shell.
set -m
for signal in INT TERM HUP; do
  fresh_dirs
  "${run_env[@]}" TMPDIR="$scratch/tmp" FAULTY_VORN_STALL_DIR="$scratch/stalls" VORN_FAULT=check-stall \
    "$faulty_suite" --test-threads 4 >"$scratch/out" 2>&1 &
  pid=$!
  # Four of the five hook-check cases stall at once; wait until they do (or
  # the suite ended, which is a failure of its own).
  while (($(ls "$scratch/stalls" | wc -l) < 4)) && kill -0 "$pid" 2>/dev/null; do
    sleep 0.05
  done
  if [[ $signal == INT ]]; then
    kill -INT -- "-$pid"  # the whole group, as Ctrl+C in a terminal
  else
    kill "-$signal" "$pid"
  fi
  status=0
  wait "$pid" || status=$?
  expected=$((128 + $(kill -l "$signal")))
  [[ $status == "$expected" ]] || fail "SIG$signal: exit status $status, expected $expected"
  expect_nothing_left "SIG$signal"
done
set +m

if ((failures > 0)); then
  echo "=== early stop: $failures check(s) failed" >&2
  exit 1
fi
echo "=== early stop: nothing left behind"
