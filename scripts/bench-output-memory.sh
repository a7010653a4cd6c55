#!/usr/bin/env bash
# Benchmark: the peak memory of the suite when every one of its seven cases,
# all at once, runs a tool that prints 200 MB on both standard output and
# standard error (the fault tool's flood-200mb). Each case must fail at the
# output limit; the script prints the peak (VmHWM, Linux /proc) and fails when
# it is not below the bound.
#
# Usage: scripts/bench-output-memory.sh [BUILD_DIR [BOUND_MB]]
#        (defaults: build/default, 150)
set -euo pipefail

build=${1:-build/default}
bound_mb=${2:-150}
suite=$build/bin/hook_chain_faulty
[[ -x "$suite" ]] || {
  echo "bench-output-memory: no $suite (build the default preset first)" >&2
  exit 2
}

report=$(mktemp)
trap 'rm -f "$report"' EXIT

VORN_FAULT=flood-200mb "$suite" --test-threads 7 >"$report" 2>&1 &
pid=$!
peak_kb=0
# VmHWM only grows while the process lives; read it until the process is a
# zombie (whose memory is gone) or gone.
while [[ -r /proc/$pid/status ]]; do
  state=
  while read -r key value _; do
    case $key in
      VmHWM:) peak_kb=$value ;;
      State:) state=$value ;;
    esac
  done </proc/$pid/status || true
  [[ "$state" == Z ]] && break
  sleep 0.02
done
status=0
wait "$pid" || status=$?

failed=0
while IFS= read -r line; do
  [[ "$line" == *"printed 209715200 bytes on standard output and 209715200 bytes on standard error, more than the 4 MiB limit"* ]] && failed=$((failed + 1))
done <"$report"

peak_mb=$((peak_kb * 1024 / 1000000))
echo "hook_chain peak memory (VmHWM): ${peak_kb} kB = ${peak_mb} MB; bound ${bound_mb} MB; exit status ${status}; ${failed} of 7 cases failed at the output limit"
if ((status != 101 || failed != 7)); then
  echo "bench-output-memory: expected all seven cases to fail at the output limit; the run printed:" >&2
  head -c 4000 "$report" >&2
  exit 1
fi
((peak_kb * 1024 < bound_mb * 1000000)) || {
  echo "bench-output-memory: peak memory over the bound" >&2
  exit 1
}
