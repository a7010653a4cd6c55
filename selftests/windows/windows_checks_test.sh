#!/usr/bin/env bash
# Checks of the Windows programs of a cross build, each a CTest test of the
# windows preset. All but the first start a program through the emulator
# (scripts/wine-run.sh) in whatever Wine prefix it uses:
#   static-imports      the programs import no runtime DLL of the compiler
#                       (libgcc, libstdc++, winpthread): read on the host with
#                       objdump, no Wine;
#   format-outside-ascii  --format=测试 is refused with 101, the refusal
#                       quoting the argument intact;
#   help-outside-ascii  --help names the program by the path it was started
#                       from, a folder named 工具;
#   backtrace           TESTRUN_BACKTRACE=1: each frame is module+offset,
#                       which addr2line (given image base + offset) turns
#                       into the function and source line; the first frame is
#                       the case, at its failed check.
#
# Usage: windows_checks_test.sh CHECK OBJDUMP ADDR2LINE BIN_DIR -- EMULATOR...
# (BIN_DIR holds hook_chain.exe, hook_chain_faulty.exe and vorn.exe.)
set -euo pipefail
check=$1 objdump=$2 addr2line=$3 bin_dir=$4
shift 4
[[ ${1:-} == -- ]] || { echo "usage: $0 CHECK OBJDUMP ADDR2LINE BIN_DIR -- EMULATOR..." >&2; exit 2; }
shift
emulator=("$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Programs run in a clean, fixed environment: none of the runner's
# variables, no colour from the caller's terminal.
unset_vars=()
for name in $(compgen -e | grep '^TESTRUN_') TERM TERMINFO TERMINFO_DIRS MSYSCON VORN_FAULT; do
  unset_vars+=(-u "$name")
done
# Extra NAME=VALUE arguments come first, then the program and its arguments.
run_windows() {
  local extra=()
  while [[ $# -gt 0 && "$1" == *=* ]]; do extra+=("$1"); shift; done
  env "${unset_vars[@]}" "${extra[@]}" "${emulator[@]}" "$@" </dev/null
}
# The path Wine gives a host path: on drive Z:, with backslashes.
windows_path() {
  local path=$1
  echo "Z:${path//\//\\}"
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

check_static_imports() {
  local program runtime_dlls
  for program in hook_chain vorn; do
    runtime_dlls=$("$objdump" -p "$bin_dir/$program.exe" | sed -n 's/^\s*DLL Name: //p' | grep -i '^lib' || true)
    [[ -z "$runtime_dlls" ]] || fail "$program.exe needs DLLs beside it: $(echo $runtime_dlls)"
    echo "$program.exe ... imports system DLLs only"
  done
}

check_format_outside_ascii() {
  local status=0
  run_windows "$bin_dir/hook_chain.exe" --format=测试 >"$scratch/out" 2>"$scratch/err" || status=$?
  [[ "$status" == 101 ]] || fail "--format=测试: exit status $status, expected 101"
  if grep -q '(was 测试)' "$scratch/err"; then
    echo "--format=测试 ... refused, quoted intact"
  else
    cat "$scratch/err" >&2
    fail "--format=测试: the refusal does not quote the argument intact"
  fi
}

check_help_outside_ascii() {
  mkdir "$scratch/工具"
  cp "$bin_dir/hook_chain.exe" "$scratch/工具/hook_chain.exe"
  local started_as
  started_as=$(windows_path "$scratch/工具/hook_chain.exe")
  run_windows "$started_as" --help >"$scratch/out" 2>/dev/null || true
  if grep -qF "Usage: $started_as [OPTIONS]" "$scratch/out"; then
    echo "--help from a folder named 工具 ... names it"
  else
    head -5 "$scratch/out" >&2
    fail "--help from a folder named 工具 does not name its path intact ($started_as)"
  fi
}

check_backtrace() {
  local case_name=hook_check_clears_idle_ready program=$bin_dir/hook_chain_faulty.exe status=0
  run_windows TESTRUN_BACKTRACE=1 VORN_FAULT=check-exit-3 "$program" --exact "$case_name" \
    >"$scratch/bt.out" 2>&1 || status=$?
  if [[ "$status" != 101 ]]; then
    sed 's/^/    /' "$scratch/bt.out" >&2
    fail "backtrace: exit status $status, expected 101"
  fi
  local line offsets image_base addresses=() offset
  line=$(sed -n 's/^thread .* panicked at tests\/hook_chain\.cpp:\([0-9]*\):[0-9]*:$/\1/p' "$scratch/bt.out")
  mapfile -t offsets < <(sed -n '/^stack backtrace:$/,/^$/s/^ *[0-9][0-9]*: hook_chain_faulty\.exe+\(0x[0-9a-f]*\)$/\1/p' \
    "$scratch/bt.out")
  if [[ -z "$line" || ${#offsets[@]} -eq 0 ]]; then
    sed 's/^/    /' "$scratch/bt.out" >&2
    fail "backtrace: no record head or no module+offset frames"
  fi
  image_base=0x$("$objdump" -p "$program" | sed -n 's/^ImageBase[[:space:]]*//p')
  for offset in "${offsets[@]}"; do addresses+=("$(printf '0x%x' $((image_base + offset)))"); done
  "$addr2line" -f -C -e "$program" "${addresses[@]}" >"$scratch/bt.symbols"
  local function location
  { read -r function; read -r location; } <"$scratch/bt.symbols"
  location=${location%% (discriminator*}
  # addr2line names a function of internal linkage without its namespaces.
  if [[ "$function" =~ (^|::)$case_name(\(\))?$ &&
        "$location" == */tests/hook_chain.cpp:"$line" ]]; then
    echo "backtrace ... ${#offsets[@]} frames, the first $function at $location"
  else
    sed 's/^/    /' "$scratch/bt.out" "$scratch/bt.symbols" >&2
    fail "backtrace: first frame is $function at $location, expected $case_name at tests/hook_chain.cpp:$line"
  fi
}

case $check in
  static-imports) check_static_imports ;;
  format-outside-ascii) check_format_outside_ascii ;;
  help-outside-ascii) check_help_outside_ascii ;;
  backtrace) check_backtrace ;;
  *) echo "no such check: $check" >&2; exit 2 ;;
esac
