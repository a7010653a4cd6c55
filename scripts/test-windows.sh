#!/usr/bin/env bash
# Cross-builds the Windows programs and the project's own tests (preset
# "windows") and runs them under Wine in a fresh, throwaway Wine prefix:
#   - the self-tests (ctest --preset windows), the fault table and the checks
#     of the Windows programs in selftests/windows among them;
#   - then what only a script can check: JSON and JUnit reports equal the
#     Linux build's, apart from times, thread ids and paths;
#   - colour: terminfo sequences equal the Linux build's, colour asked for on
#     a pipe without TERM is ANSI sequences, and on a (Wine) console the text
#     attributes show as colour;
#   - text outside ASCII and long paths: the user's TEMP (set in the
#     registry) named outside ASCII, very long, missing, a file or a device;
#     the tool in a folder named outside ASCII; a log file and a filter named
#     outside ASCII; no run leaves anything in TEMP;
#   - runs that stop early (output closed by its reader, --fail-fast,
#     Ctrl+C, a time limit) leave nothing in TEMP and never hang.
# After each Wine run no vorn.exe, faulty_vorn.exe or hook_chain*.exe may be
# left running (scripts/wine-leftovers.sh). Any difference fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/ensure-deps.sh windows
jobs=$(nproc)

echo "=== windows: build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
echo "=== default: build (for comparing reports)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target hook_chain hook_chain_faulty vorn faulty_vorn

win_bin=$root/build/windows/bin
linux_bin=$root/build/default/bin

scratch=$(mktemp -d)
export WINEPREFIX="$scratch/wineprefix"
# The same prefix for the programs CTest starts through wine-run.sh.
export HOOK_CHAIN_WINE_PREFIX="$WINEPREFIX"
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no windows of any kind.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "=== windows: a fresh Wine prefix"
source scripts/lib/wine-prefix.sh
ensure_wine_prefix

source scripts/lib/checks.sh

# Nothing of the run may still be running in the prefix.
expect_no_survivors() {
  bash scripts/wine-leftovers.sh "$WINEPREFIX" || fail "$1: programs left running"
}

# The self-tests, four at a time: under Wine a test mostly waits for its
# processes to start, not for the processors. (The prefix is the script's,
# and the time limit is wine-run.sh's.)
echo "=== windows: the self-tests under Wine"
ctest_started=$SECONDS
# Wine now and then fails a process on its own, which Windows never does: a
# program that has done its work ends with a failed assertion of Wine's
# loader ("Inconsistency detected by ld.so"), or one ends at once with a
# failure status before it printed anything. So a self-test that fails is
# named, run once more, and fails the step only if it fails again.
if ! ctest --preset windows -j 4; then
  echo "self-tests that failed under Wine, run once more: $(cut -d: -f2- build/windows/Testing/Temporary/LastTestsFailed.log | tr '\n' ' ')"
  ctest --preset windows -j 4 --rerun-failed || fail "ctest --preset windows"
fi
echo "self-tests under Wine took $((SECONDS - ctest_started)) s"
expect_no_survivors "ctest --preset windows"

# Programs run in a clean, fixed environment for comparable output: none of
# the runner's variables, no colour from the caller's terminal.
unset_vars=()
for name in $(compgen -e | grep '^TESTRUN_') TERM TERMINFO TERMINFO_DIRS MSYSCON VORN_FAULT; do
  unset_vars+=(-u "$name")
done
# Extra NAME=VALUE arguments come first, then the program and its arguments.
run_clean() {
  env "${unset_vars[@]}" "$@" </dev/null
}
# A program that hangs (it takes seconds normally) fails its check with
# status 124 instead of stopping the whole script. Every limit here ends a
# run with SIGINT, the console's Ctrl+C under Wine, so that the suite still
# removes its sandbox homes (SIGTERM would end it at once and leave them);
# SIGKILL follows 10 s later.
wine_run_limit=300
run_windows() {
  local extra=()
  while [[ $# -gt 0 && "$1" == *=* ]]; do extra+=("$1"); shift; done
  local program=$1
  shift
  run_clean "${extra[@]}" timeout -s INT -k 10 "$wine_run_limit" wine "$win_bin/$program.exe" "$@"
}
run_linux() {
  local extra=()
  while [[ $# -gt 0 && "$1" == *=* ]]; do extra+=("$1"); shift; done
  local program=$1
  shift
  run_clean "${extra[@]}" "$linux_bin/$program" "$@"
}

# Times, thread ids and paths differ between runs and platforms; everything
# else must not. The paths are those of the tools as each build starts them
# (plain or JSON-escaped) and of the sandbox homes (in a temporary directory,
# named .tmp and six letters or digits).
windows_bin_path="Z:${win_bin//\//\\}"
export NORMALISE_TOOL_DIRS="$linux_bin"$'\n'"$windows_bin_path"$'\n'"${windows_bin_path//\\/\\\\}"
normalise() {
  perl -pe '
    BEGIN { @tool_dirs = map { quotemeta } split /\n/, $ENV{NORMALISE_TOOL_DIRS}; }
    s/"exec_time": [0-9.eE+-]+/"exec_time": TIME/g;
    s/ time="[^"]*"/ time="TIME"/g;
    s/finished in [0-9.]+s/finished in TIMEs/g;
    s/\x27 \([0-9]+\) panicked at /\x27 (TID) panicked at /g;
    for my $dir (@tool_dirs) { s{$dir(?:\\\\|\\|/)((?:faulty_)?vorn)(?:\.exe)?}{TOOLS/$1}g; }
    s{(?:[A-Za-z]:|/)[^\s"\x27<>]*?\.tmp[A-Za-z0-9]{6}}{SANDBOX}g;
  '
}

expect_status() {
  local what=$1 expected=$2 actual=$3 output=$4
  if [[ "$actual" != "$expected" ]]; then
    fail "$what: exit status $actual, expected $expected"
    sed 's/^/    /' "$output" >&2
    return 1
  fi
}

# Runs the same arguments on both builds and compares normalised standard
# output; the exit statuses must match too.
compare_with_linux() {
  local what=$1
  shift
  local extra=()
  while [[ $# -gt 0 && "$1" == *=* ]]; do extra+=("$1"); shift; done
  local program=$1
  shift
  local linux_status=0 windows_status=0
  run_linux "${extra[@]}" "$program" "$@" >"$scratch/linux.raw" 2>/dev/null || linux_status=$?
  run_windows "${extra[@]}" "$program" "$@" >"$scratch/windows.raw" 2>/dev/null || windows_status=$?
  normalise <"$scratch/linux.raw" >"$scratch/linux"
  normalise <"$scratch/windows.raw" >"$scratch/windows"
  if [[ "$linux_status" != "$windows_status" ]]; then
    fail "$what: exit status $windows_status on Windows, $linux_status on Linux"
  elif ! cmp -s "$scratch/linux" "$scratch/windows"; then
    fail "$what: Windows output differs from Linux output"
    diff "$scratch/linux" "$scratch/windows" >&2 || true
  else
    echo "$what ... same as on Linux"
  fi
}

echo "=== windows: reports compared with the Linux build"
unstable=(-Z unstable-options --test-threads 1)
for format in json junit; do
  compare_with_linux "$format, passing run" TESTRUN_UNSTABLE=1 \
    hook_chain "${unstable[@]}" --format="$format"
  compare_with_linux "$format, failing run" TESTRUN_UNSTABLE=1 VORN_FAULT=deliver-fail \
    hook_chain_faulty "${unstable[@]}" --format="$format"
done
compare_with_linux "json listing" TESTRUN_UNSTABLE=1 hook_chain "${unstable[@]}" --format=json --list

echo "=== windows: colour"
# Terminal descriptions are binary files: read on Windows they must give the
# same sequences as on Linux. (On Windows a path from the root names the root
# of the current drive, Z: under Wine, so TERMINFO serves both.)
compare_with_linux "colour from terminfo" TERM=xterm-256color TERMINFO=/lib/terminfo \
  hook_chain --color=always --test-threads 1

# Without a console behind standard output (a pipe) and without TERM, the
# normal case on Windows, colour asked for is given as ANSI sequences; with
# them taken out the report equals the uncoloured one.
run_windows hook_chain --color=always --test-threads 1 2>/dev/null | normalise >"$scratch/ansi"
run_windows hook_chain --color=never --test-threads 1 2>/dev/null | normalise >"$scratch/plain"
if grep -q $'^test result: \e\\[32mok\e\\[0m\\.' "$scratch/ansi" &&
  perl -pe 's/\e\[[0-9]*m//g' "$scratch/ansi" | cmp -s "$scratch/plain" -; then
  echo "colour on a pipe without TERM ... ANSI sequences"
else
  fail "--color=always on a pipe without TERM: no ANSI colour, or other text than --color=never"
  diff "$scratch/plain" "$scratch/ansi" | od -c | head -40 >&2 || true
fi

# On a console (Wine's, on a pseudo-terminal) the text attributes take effect:
# the console shows green attributes as the SGR sequence for green.
script -qec "env ${unset_vars[*]} wine '$win_bin/hook_chain.exe' --color=always --test-threads 1 --exact hook_idle_sets_idle_ready" \
  /dev/null </dev/null >"$scratch/console" 2>&1 || true
if grep -q $'\e\\[32mok' "$scratch/console"; then
  echo "colour on a console ... green by text attributes"
else
  fail "no green 'ok' on a Wine console"
  od -c "$scratch/console" | head -40 >&2
fi

echo "=== windows: text outside ASCII and long paths"
# The Wine user's TEMP and TMP are moved to C:\<relative path> (made here);
# every run must leave that directory empty.
drive_c=$WINEPREFIX/drive_c
use_temp() {
  local relative=$1
  mkdir -p "$drive_c/$relative"
  local windows_path="C:\\${relative//\//\\}"
  wine reg add 'HKCU\Environment' /v TEMP /d "$windows_path" /f >/dev/null 2>&1
  wine reg add 'HKCU\Environment' /v TMP /d "$windows_path" /f >/dev/null 2>&1
  wineserver -w
  temp_dir=$drive_c/$relative
}
expect_empty_temp() {
  local what=$1
  if [[ -n "$(ls -A "$temp_dir")" ]]; then
    fail "$what: left behind in TEMP: $(ls -A "$temp_dir" | tr '\n' ' ')"
    rm -rf "${temp_dir:?}"/..?* "${temp_dir:?}"/.[!.]* "${temp_dir:?}"/*
  fi
}
# All seven cases pass (four threads).
expect_suite_passes() {
  local what=$1 program=${2:-hook_chain}
  local status=0
  run_windows "$program" --test-threads 4 >"$scratch/out" 2>"$scratch/err" || status=$?
  if expect_status "$what" 0 "$status" "$scratch/out" &&
    grep -q '^test result: ok\. 7 passed; 0 failed;' "$scratch/out"; then
    echo "$what ... 7 passed"
  else
    [[ "$status" == 0 ]] && fail "$what: not all seven cases passed"
  fi
  expect_empty_temp "$what"
}

use_temp 'Users/张伟/AppData/Local/Temp'
expect_suite_passes "TEMP named with Chinese characters"
use_temp 'Temp-€Œ'
expect_suite_passes "TEMP named with € and Œ"

# 258 characters is the longest TEMP Wine gives out (Windows too, by its
# documentation); the sandbox files then lie well past 260 characters. One
# character more, and the system refuses the temporary directory: each case
# fails at once naming it, and the run ends with 101.
long_temp() {
  local length=$1 segment
  segment=$(printf 'd%.0s' {1..49})
  local relative="$segment/$segment/$segment/$segment/"
  relative+=$(printf 'e%.0s' $(seq 1 $((length - 3 - ${#relative}))))
  use_temp "$relative"
}
long_temp 258
expect_suite_passes "TEMP of 258 characters"
# A temporary directory the suite cannot use: every case fails at once with
# a message that names it (and the system's reason), and the run ends with 101.
# `naming` is the end of each message, from the path on.
expect_unusable_temp() {
  local what=$1 naming=$2
  local status=0
  run_windows hook_chain --test-threads 4 >"$scratch/out" 2>"$scratch/err" || status=$?
  if expect_status "$what" 101 "$status" "$scratch/out"; then
    if [[ "$(grep -cF "the temporary directory cannot be used: " "$scratch/out")" == 7 &&
      "$(grep -c '^a required operation failed: the temporary directory cannot be used: .*(os error [0-9]*) at path "' "$scratch/out")" == 7 &&
      "$(grep -cF " at path \"$naming" "$scratch/out")" == 7 ]] &&
      grep -q '^test result: FAILED\. 0 passed; 7 failed;' "$scratch/out"; then
      echo "$what ... each case fails naming the directory"
    else
      fail "$what: not the expected failure texts"
      head -40 "$scratch/out" >&2
    fi
  fi
}
long_temp 259
expect_unusable_temp "TEMP of 259 characters" "C:\\$(printf 'd%.0s' {1..49})\\"
expect_empty_temp "TEMP of 259 characters"
# TEMP and TMP naming a folder that does not exist, then a file, then a device.
use_temp 'Temp-unusable'
for unusable in 'C:\NoSuchTemp' 'C:\Temp-unusable\a-file' 'NUL'; do
  : >"$drive_c/Temp-unusable/a-file"
  wine reg add 'HKCU\Environment' /v TEMP /d "$unusable" /f >/dev/null 2>&1
  wine reg add 'HKCU\Environment' /v TMP /d "$unusable" /f >/dev/null 2>&1
  wineserver -w
  expect_unusable_temp "TEMP $unusable" "$unusable\""
  rm -f "$drive_c/Temp-unusable/a-file"
  expect_empty_temp "TEMP $unusable"
done

use_temp 'Users/张伟/AppData/Local/Temp'
# The stand-in started from a folder whose name holds characters outside
# ASCII (the build copies it there).
expect_suite_passes "tool path with characters outside ASCII" hook_chain_wide_tool_path

# Copied out of the build tree, hook_chain.exe runs the vorn.exe that lies
# beside it: alone in its folder every case fails at its first launch; with
# the stand-in copied beside it all seven pass.
copied=$drive_c/hook_chain-copied
mkdir -p "$copied"
cp "$win_bin/hook_chain.exe" "$copied/"
status=0
run_clean timeout -s INT -k 10 "$wine_run_limit" wine 'C:\hook_chain-copied\hook_chain.exe' --test-threads 4 \
  >"$scratch/out" 2>&1 || status=$?
if expect_status "hook_chain.exe copied without vorn.exe" 101 "$status" "$scratch/out" &&
  [[ "$(grep -c '^failed to spawn hook-' "$scratch/out")" == 6 ]]; then
  echo "hook_chain.exe copied without vorn.exe ... each case fails at its first launch"
elif [[ "$status" == 101 ]]; then
  fail "hook_chain.exe copied without vorn.exe: not a spawn failure in each case"
  sed 's/^/    /' "$scratch/out" >&2
fi
expect_empty_temp "hook_chain.exe copied without vorn.exe"
cp "$win_bin/vorn.exe" "$copied/"
status=0
run_clean timeout -s INT -k 10 "$wine_run_limit" wine 'C:\hook_chain-copied\hook_chain.exe' --test-threads 4 \
  >"$scratch/out" 2>&1 || status=$?
if expect_status "hook_chain.exe copied with vorn.exe beside it" 0 "$status" "$scratch/out" &&
  grep -q '^test result: ok\. 7 passed; 0 failed;' "$scratch/out"; then
  echo "hook_chain.exe copied with vorn.exe beside it ... 7 passed"
fi
expect_empty_temp "hook_chain.exe copied with vorn.exe beside it"
rm -rf "$copied"

# A log file with a Chinese name, in a folder with one.
mkdir -p "$scratch/日志"
status=0
(cd "$scratch/日志" && run_windows hook_chain --test-threads 1 --logfile 测试.log) >"$scratch/out" 2>&1 || status=$?
if expect_status "--logfile 测试.log" 0 "$status" "$scratch/out" &&
  [[ "$(grep -c '^ok ' "$scratch/日志/测试.log" 2>/dev/null)" == 7 ]]; then
  echo "--logfile 测试.log ... written"
else
  fail "--logfile 测试.log: no log of seven passed cases under that name"
  ls -A "$scratch/日志" >&2
fi
expect_empty_temp "--logfile 测试.log"

# A Chinese filter selects nothing and is echoed back intact in errors.
status=0
run_windows hook_chain 测试 >"$scratch/out" 2>&1 || status=$?
if expect_status "filter 测试" 0 "$status" "$scratch/out" &&
  grep -q '^test result: ok\. 0 passed; 0 failed; 0 ignored; 0 measured; 7 filtered out;' "$scratch/out"; then
  echo "filter 测试 ... selects nothing"
else
  fail "filter 测试: not a run of nothing"
fi


echo "=== windows: early stops leave nothing in TEMP"
# A TEMP of its own, so that nothing left behind means an empty folder.
use_temp 'Temp-early-stops'
# The reader goes away after three lines: the run stops early (or has ended).
# A run that takes five minutes hangs.
for run in $(seq 20); do
  status=0
  run_clean timeout -s INT -k 10 300 wine "$win_bin/hook_chain.exe" --test-threads 4 2>/dev/null | head -3 >/dev/null || status=$?
  [[ $status != 124 && $status != 137 ]] || fail "hook_chain.exe --test-threads 4 | head -3, run $run: hung"
  expect_empty_temp "hook_chain.exe --test-threads 4 | head -3, run $run"
done
echo "hook_chain.exe --test-threads 4 | head -3, 20 runs ... nothing left, no hang"
for run in $(seq 10); do
  status=0
  run_clean TESTRUN_UNSTABLE=1 VORN_FAULT=check-exit-3 timeout -s INT -k 10 300 wine "$win_bin/hook_chain_faulty.exe" \
    -Z unstable-options --fail-fast --test-threads 7 >"$scratch/out" 2>&1 || status=$?
  expect_status "--fail-fast run $run" 101 "$status" "$scratch/out" || true
  expect_empty_temp "--fail-fast run $run"
done
echo "--fail-fast with a tool that fails at once, 7 threads, 10 runs ... nothing left"
expect_no_survivors "--fail-fast runs"

# Ctrl+C (Wine turns SIGINT into the console's Ctrl+C event) while every
# hook-check hangs: the run ends as Ctrl+C ends a program, with
# STATUS_CONTROL_C_EXIT (0xC000013A; Wine gives its low byte, 58).
stalls=$scratch/stalls
mkdir "$stalls"
set -m
env "${unset_vars[@]}" VORN_FAULT=check-stall FAULTY_VORN_STALL_DIR="Z:${stalls//\//\\}" \
  wine "$win_bin/hook_chain_faulty.exe" --test-threads 4 </dev/null >"$scratch/out" 2>&1 &
pid=$!
# Until two tool runs stall (or the suite ended, or two minutes passed).
for wait_step in $(seq 1200); do
  (($(ls "$stalls" | wc -l) < 2)) && kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -INT "$pid" 2>/dev/null || true
for wait_step in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  fail "Ctrl+C: hook_chain_faulty.exe still running a minute later"
  kill -KILL "$pid"
fi
status=0
wait "$pid" || status=$?
set +m
if expect_status "Ctrl+C" 58 "$status" "$scratch/out"; then
  echo "Ctrl+C while tools hang ... ended as by Ctrl+C"
fi
expect_empty_temp "Ctrl+C"
expect_no_survivors "Ctrl+C"

# A run that reaches its time limit, stopped as every limit here stops one:
# it leaves nothing either.
status=0
env "${unset_vars[@]}" VORN_FAULT=check-stall FAULTY_VORN_STALL_DIR="Z:${stalls//\//\\}" \
  timeout -s INT -k 10 20 wine "$win_bin/hook_chain_faulty.exe" --test-threads 4 </dev/null >"$scratch/out" 2>&1 ||
  status=$?
if expect_status "time limit" 124 "$status" "$scratch/out"; then
  echo "time limit reached while tools hang ... ended by its Ctrl+C"
fi
expect_empty_temp "time limit"
expect_no_survivors "time limit"

wine reg delete 'HKCU\Environment' /v TEMP /f >/dev/null 2>&1 || true
wine reg delete 'HKCU\Environment' /v TMP /f >/dev/null 2>&1 || true
wineserver -w
expect_no_survivors "the script's Wine runs"

check_summary windows
