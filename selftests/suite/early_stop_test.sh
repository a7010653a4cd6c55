#!/usr/bin/env bash
# A run that ends early leaves no sandbox home and no running tool behind,
# reports no case result after the stop, and ends with the status the stop
# asks for. One table, each row at 1 and 7 threads, each row run a fixed
# number of times (bounded by runs, never by time):
#   fail-fast     --fail-fast with a tool that fails at once (and, at 7
#                 threads, while the other cases' tools are stalled): 101,
#                 exactly one failure reported, TEST_PREMATURE_EXIT_FILE
#                 left in place;
#   head          standard output closed by its reader (`| head -3`): the
#                 premature-exit file stays when the run was cut short;
#   INT TERM HUP  the signal while hook-checks hang (SIGINT to the whole
#                 process group, as a terminal sends it): 128 + signal, with
#                 XML_OUTPUT_FILE naming each stalled case as interrupted,
#                 standard error naming each one with its time, no failure
#                 record, and TEST_PREMATURE_EXIT_FILE left in place;
#   INT-nocapture the same with --nocapture: the failures the stop causes
#                 in the stalled cases reach the console neither;
#   INT+TERM INT+INT  two signals back to back: the first decides, the
#                 other cuts nothing short;
#   KILL          SIGKILL: the tools end with the runner (the sandboxes it
#                 leaves cannot be removed by a killed process);
#   KILL-daemon   the same, each tool having started a daemon in a session
#                 of its own first;
#   TERM-evidence SIGTERM (a Bazel time-out) while each hook-check hangs
#                 having printed a line on each output, with
#                 TEST_UNDECLARED_OUTPUTS_DIR and HOOK_CHAIN_KEEP_FAILED set:
#                 each interrupted case leaves its transcript in both, telling
#                 the run still going, its time and what it printed, and its
#                 home in the second, named on standard error.
# Each run gets a temporary directory of its own, which must be empty after.
#
# Usage: early_stop_test.sh HOOK_CHAIN HOOK_CHAIN_FAULTY [ROW_PATTERN]
#        early_stop_test.sh --list     print each row's "NAME/THREADS"
# (ROW_PATTERN, a bash pattern, picks rows by "NAME/THREADS", e.g. 'INT*/7';
# a pattern that picks no row is an error. CTest runs each row as a test of
# its own.)
set -euo pipefail
if [[ ${1:-} == --list ]]; then
  listing=true
else
  listing=false
  suite=$1
  faulty_suite=$2
  row_pattern=${3:-*}
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A new, empty temporary directory and stall directory for one run.
fresh_dirs() {
  rm -rf "$scratch/tmp" "$scratch/stalls" "$scratch/bazel" "$scratch/kept"
  mkdir "$scratch/tmp" "$scratch/stalls" "$scratch/bazel" "$scratch/kept"
}

stalled_count() { ls "$scratch/stalls" | wc -l; }

# Whether a stalled tool still runs (a zombie waiting to be reaped has ended).
tool_running() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null || true)
  [[ -n "$state" && "$state" != Z && "$state" != X ]]
}

# expect_no_tool WHAT POLLS: every stalled tool has ended, at the latest
# after POLLS checks 50 ms apart (0 for at once).
expect_no_tool() {
  local what=$1 polls=$2 stalled
  for stalled in "$scratch/stalls"/*; do
    [[ -e "$stalled" ]] || continue
    local pid=${stalled##*/} poll=0
    while tool_running "$pid" && ((poll < polls)); do
      sleep 0.05
      poll=$((poll + 1))
    done
    if tool_running "$pid"; then
      fail "$what: tool process $pid still running"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}

# ThreadSanitizer's runtime makes tsan.rodata.PID in TMPDIR while a process
# starts and unlinks it at once: a tool killed in that moment leaves it.
# That file belongs to the sanitizer build, not to the run.
expect_empty_tmp() {
  local what=$1 entries
  entries=$(ls -A "$scratch/tmp" | grep -v '^tsan\.rodata\.[0-9]*$' || true)
  [[ -z "$entries" ]] || fail "$what: left in the temporary directory: $(echo $entries)"
}

run_env=(env -u TESTRUN_THREADS -u VORN_FAULT -u XML_OUTPUT_FILE -u TEST_PREMATURE_EXIT_FILE TESTRUN_UNSTABLE=1)

# fail_fast WHAT THREADS FAULT
fail_fast() {
  local what=$1 threads=$2 fault=$3 status=0 reported
  "${run_env[@]}" TMPDIR="$scratch/tmp" FAULTY_VORN_STALL_DIR="$scratch/stalls" VORN_FAULT="$fault" \
    TEST_PREMATURE_EXIT_FILE="$scratch/bazel/premature" \
    "$faulty_suite" -Z unstable-options --fail-fast --test-threads "$threads" >"$scratch/out" 2>&1 || status=$?
  [[ $status == 101 ]] || fail "$what: exit status $status"
  [[ -e "$scratch/bazel/premature" ]] || fail "$what: the premature-exit file was removed"
  # Only the failure that stopped the run is reported.
  reported=$(grep -c '^test .* \.\.\. FAILED$' "$scratch/out" || true)
  [[ $reported == 1 ]] || fail "$what: $reported failures reported, expected 1"
  expect_empty_tmp "$what"
  expect_no_tool "$what" 0
}

# closed_output WHAT THREADS
closed_output() {
  local what=$1 threads=$2 statuses=(0 0)
  # PIPESTATUS read in the same command list: a later command replaces it.
  "${run_env[@]}" TMPDIR="$scratch/tmp" TEST_PREMATURE_EXIT_FILE="$scratch/bazel/premature" \
    "$suite" --test-threads "$threads" 2>/dev/null | head -3 >/dev/null || statuses=("${PIPESTATUS[@]}")
  # 101 when the reader went away first (the run was cut short: the
  # premature-exit file stays), 0 when everything fit in the pipe.
  case ${statuses[0]} in
    101) [[ -e "$scratch/bazel/premature" ]] || fail "$what: the premature-exit file was removed" ;;
    0) [[ ! -e "$scratch/bazel/premature" ]] || fail "$what: the premature-exit file stayed after a whole run" ;;
    *) fail "$what: exit status ${statuses[0]}" ;;
  esac
  expect_empty_tmp "$what"
}

# signal_stop WHAT THREADS [--nocapture] SIGNAL... : the signals, back to
# back, once the hook-checks hang.
signal_stop() {
  local what=$1 threads=$2
  shift 2
  local options=()
  if [[ $1 == --nocapture ]]; then
    options+=(--nocapture)
    shift
  fi
  local first=$1 stalls=5 status=0
  ((threads > 1)) || stalls=1
  "${run_env[@]}" "${evidence_env[@]}" TMPDIR="$scratch/tmp" FAULTY_VORN_STALL_DIR="$scratch/stalls" \
    VORN_FAULT="${stall_fault:-check-stall}" \
    XML_OUTPUT_FILE="$scratch/bazel/test.xml" TEST_PREMATURE_EXIT_FILE="$scratch/bazel/premature" \
    "$faulty_suite" --test-threads "$threads" "${options[@]}" >"$scratch/out" 2>&1 &
  local pid=$!
  # Wait until the hook-checks stall (or the suite ended, a failure of its own).
  while (($(stalled_count) < stalls)) && kill -0 "$pid" 2>/dev/null; do
    sleep 0.05
  done
  # A later signal may find the run already ended by an earlier one.
  local signal sent_before=false
  for signal in "$@"; do
    if [[ $signal == INT ]]; then
      kill -INT -- "-$pid" 2>/dev/null || $sent_before  # the whole group, as Ctrl+C in a terminal
    else
      kill "-$signal" "$pid" 2>/dev/null || $sent_before
    fi
    sent_before=true
  done
  wait "$pid" || status=$?
  # The first signal decides, however soon the second follows.
  local expected=$((128 + $(kill -l "$first")))
  [[ $status == "$expected" ]] || fail "$what: exit status $status, expected $expected (SIG$first)"
  # No case got a result of its own after the stop: the stalled ones never
  # finished before it, their failures (a tool the stop ended) are not
  # theirs, captured or not, and no summary follows.
  if grep -Eq 'FAILED|^test result|panicked at|left: ' "$scratch/out"; then
    fail "$what: results reported after the stop:"$'\n'"$(cat "$scratch/out")"
  fi
  [[ -e "$scratch/bazel/premature" ]] || fail "$what: the premature-exit file was removed"
  if [[ $first == KILL ]]; then
    # The tools die with the runner; the sandboxes stay (nothing can remove
    # them from inside a killed process).
    expect_no_tool "$what" 200
    rm -rf "$scratch/tmp"/*
    return
  fi
  expect_empty_tmp "$what"
  expect_no_tool "$what" 0
  local xml="$scratch/bazel/test.xml" interrupted failed
  if [[ ! -f "$xml" ]]; then
    fail "$what: no XML output file"
    return
  fi
  interrupted=$(grep -o "message=\"interrupted by SIG$first after [0-9.]*s\"" "$xml" | wc -l)
  failed=$(grep -o '<failure ' "$xml" | wc -l)
  ((interrupted >= stalls)) || fail "$what: $interrupted cases interrupted in the XML, expected $stalls or more"
  [[ $failed == "$interrupted" ]] || fail "$what: $failed failures in the XML, $interrupted of them interrupted"
  grep -q "failures=\"$failed\"" "$xml" || fail "$what: the XML's failure count is not $failed"
  # Standard error names the same cases, with the same times.
  local named_xml named_err
  named_xml=$(grep -o ' name="[a-z_]*"[^>]*>[^<]*<failure[^>]* message="interrupted by SIG[A-Z]* after [0-9.]*s' "$xml" |
    sed -E 's/^ name="([a-z_]*)".*after ([0-9.]*s)$/interrupted: \1 after \2/' | sort)
  named_err=$(grep -E '^interrupted: [a-z_]+ after [0-9]+\.[0-9]{3}s$' "$scratch/out" | sort)
  [[ -n "$named_err" && "$named_err" == "$named_xml" ]] ||
    fail "$what: standard error names the interrupted cases as"$'\n'"$named_err"$'\n'"the XML as"$'\n'"$named_xml"
}

# kill_beside_daemons WHAT THREADS: SIGKILL once the hook-checks hang, each
# beside a daemon it started.
kill_beside_daemons() {
  stall_fault=check-stall-beside-daemon signal_stop "$1" "$2" KILL
}

# term_evidence WHAT THREADS: SIGTERM once the hook-checks hang, asking for
# the evidence of what was interrupted.
term_evidence() {
  local what=$1 threads=$2 name transcript count=0
  mkdir "$scratch/outputs"
  evidence_env=(TEST_UNDECLARED_OUTPUTS_DIR="$scratch/outputs" HOOK_CHAIN_KEEP_FAILED="$scratch/kept")
  stall_fault=check-print-then-stall signal_stop "$what" "$threads" TERM
  evidence_env=()
  for name in $(sed -nE 's/^interrupted: ([a-z_]+) after [0-9.]+s$/\1/p' "$scratch/out"); do
    count=$((count + 1))
    transcript="$scratch/outputs/$name.transcript.txt"
    if [[ ! -f "$transcript" ]]; then
      fail "$what: no transcript of $name"
      continue
    fi
    cmp -s "$transcript" "$scratch/kept/$name.transcript.txt" || fail "$what: the kept transcript of $name differs"
    [[ -d "$scratch/kept/$name/.claude" ]] || fail "$what: the home of $name is not kept"
    grep -qxF "kept: $name: sandbox home at \"$scratch/kept/$name\", transcript at \"$scratch/kept/$name.transcript.txt\"" \
      "$scratch/out" || fail "$what: standard error does not name what was kept of $name"
    local line
    grep -qxE "case $name: interrupted, [0-9]+ tool runs?" "$transcript" ||
      fail "$what: the transcript of $name does not begin as an interrupted case's"
    for line in "ended: not by itself: still running when the run was stopped, and ended by the stop" \
      "  | printed before the stall" "  | warned before the stall"; do
      grep -qxF -- "$line" "$transcript" || fail "$what: no line '$line' in the transcript of $name:"$'\n'"$(cat "$transcript")"
    done
    grep -qxE 'duration: [0-9]+\.[0-9]{3} s until the stop' "$transcript" ||
      fail "$what: the transcript of $name tells no time until the stop"
  done
  ((count > 0)) || fail "$what: no case named as interrupted"
  [[ $(ls "$scratch/outputs" | wc -l) == "$count" ]] || fail "$what: transcripts of other cases than the $count interrupted"
  rm -rf "$scratch/outputs"
}
evidence_env=()

# The table: NAME THREADS RUNS ACTION ARGUMENTS...
rows=(
  "fail-fast 1 10 fail_fast check-exit-3"
  "fail-fast 7 30 fail_fast check-exit-3"
  "fail-fast-stalled 7 5 fail_fast check-fail-empty-agent-stall-others"
  "head 1 10 closed_output"
  "head 7 20 closed_output"
)
for threads in 1 7; do
  for signals in INT TERM HUP INT+TERM INT+INT KILL; do
    rows+=("$signals $threads 3 signal_stop ${signals//+/ }")
  done
  rows+=("INT-nocapture $threads 3 signal_stop --nocapture INT")
  rows+=("KILL-daemon $threads 3 kill_beside_daemons")
  rows+=("TERM-evidence $threads 2 term_evidence")
done

if $listing; then
  for row in "${rows[@]}"; do
    read -r name threads _ <<<"$row"
    echo "$name/$threads"
  done
  exit 0
fi

# Job control: each suite runs in a process group of its own, where SIGINT
# is not ignored, as in an interactive shell.
set -m
picked=0
for row in "${rows[@]}"; do
  read -r name threads runs action arguments <<<"$row"
  # shellcheck disable=SC2053
  [[ "$name/$threads" == $row_pattern ]] || continue
  picked=$((picked + 1))
  echo "=== $name, $threads thread(s), $runs runs"
  for run in $(seq "$runs"); do
    fresh_dirs
    # shellcheck disable=SC2086
    "$action" "$name, $threads thread(s), run $run" "$threads" $arguments
  done
done
set +m

if ((picked == 0)); then
  echo "=== early stop: no row is named like '$row_pattern'" >&2
  exit 1
fi
if ((failures > 0)); then
  echo "=== early stop: $failures check(s) failed" >&2
  exit 1
fi
echo "=== early stop: nothing left behind"
