#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them from their seed corpora in
# fuzz/corpus. Every committed input, regression inputs included, is run
# first; then libFuzzer explores for a bounded time. A crash or a failed
# property fails the run and prints the reproducing input (base64 and bytes)
# in the log, and keeps it in build/fuzz/findings.
#
# Usage: scripts/test-fuzz.sh                    every target, $seconds_per_target seconds each (CI)
#        scripts/test-fuzz.sh TARGET [SECONDS]   one target (e.g. terminfo), default 600 seconds,
#                                                keeping what it finds in build/fuzz/corpus-TARGET
set -euo pipefail
cd "$(dirname "$0")/.."

readonly seconds_per_target=30
# The terminal descriptions the terminfo target starts from, read from the
# system (ncurses-base and ncurses-term install them).
readonly system_terminals=(x/xterm x/xterm-256color s/screen l/linux)

echo "=== fuzz: build with $(clang++-16 --version | head -n 1)"
cmake --preset fuzz >/dev/null
# The targets as fuzz/CMakeLists.txt defines them, one name a line.
mapfile -t all_targets <build/fuzz/fuzz/targets.txt

if (($# > 0)); then
  target=$1
  seconds=${2:-600}
  [[ " ${all_targets[*]} " == *" $target "* ]] || {
    echo "test-fuzz: unknown target '$target' (known: ${all_targets[*]})" >&2
    exit 2
  }
  targets=("$target")
  keep_corpus=1
else
  seconds=$seconds_per_target
  targets=("${all_targets[@]}")
  keep_corpus=
fi

cmake --build --preset fuzz -j 2

work=$(mktemp -d)
# The stand-in's spool lives in the targets' temporary directory: memory is
# much faster there than a disk that syncs every commit.
scratch=$work
[[ -d /dev/shm && -w /dev/shm ]] && scratch=$(mktemp -d -p /dev/shm hook-chain-fuzz.XXXXXX)
trap 'rm -rf "$work" "$scratch"' EXIT
findings=build/fuzz/findings
mkdir -p "$findings"

# Fresh inputs go to a corpus of their own, never into the committed one. A
# developer's longer run keeps them for the next run.
new_corpus_dir() {
  local target=$1
  if [[ -n "$keep_corpus" ]]; then
    echo "build/fuzz/corpus-$target"
  else
    echo "$work/corpus-$target"
  fi
}

copy_system_terminals() {
  local into=$1 name dir copied=0
  for name in "${system_terminals[@]}"; do
    for dir in /etc/terminfo /lib/terminfo /usr/share/terminfo; do
      if [[ -f "$dir/$name" ]]; then
        cp "$dir/$name" "$into/system-${name#*/}"
        copied=$((copied + 1))
        break
      fi
    done
  done
  if ((copied == 0)); then
    echo "test-fuzz: no terminal description found on this system (is ncurses-base installed?)" >&2
    return 1
  fi
}

show_finding() {
  local file=$1
  echo "--- reproducing input: $file ($(stat -c %s "$file") bytes)"
  echo "base64: $(base64 -w 0 "$file")"
  od -A d -c "$file" | head -n 64
  cp "$file" "$findings/"
  echo "--- kept as $findings/$(basename "$file"); rerun with: build/fuzz/fuzz/fuzz_${2} $findings/$(basename "$file")"
}

# One target's bounded run, its exit status kept beside its log. A target
# runs on one core: the targets run side by side, as many at once as there
# are cores, each for its full time.
run_target() {
  local target=$1 binary corpus status=0
  binary=build/fuzz/fuzz/fuzz_$target
  corpus=$(new_corpus_dir "$target")
  TMPDIR="$scratch/tmp-$target" "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts-$target/" \
    "$corpus" "fuzz/corpus/$target" >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
}

parallel=$(nproc)
running=0
for target in "${targets[@]}"; do
  corpus=$(new_corpus_dir "$target")
  mkdir -p "$corpus" "$work/artifacts-$target" "$scratch/tmp-$target"
  [[ "$target" == terminfo ]] && copy_system_terminals "$corpus"
  if ((running >= parallel)); then
    wait -n
    running=$((running - 1))
  fi
  echo "=== fuzz: $target for ${seconds} s"
  run_target "$target" &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  log="$work/$target.log"
  status=$(<"$work/$target.status")
  if ((status != 0)) || [[ -n "$(ls -A "$work/artifacts-$target")" ]]; then
    echo "test-fuzz: $target FAILED (status $status)" >&2
    grep -a -v -E '^#[0-9]+|^(INFO|MS):|^\s*$' "$log" | tail -n 80 >&2
    for file in "$work/artifacts-$target"/*; do
      [[ -e "$file" ]] && show_finding "$file" "$target" >&2
    done
    failed+=("$target")
  else
    echo "$target: $(grep -a -E '^stat::number_of_executed_units|^Done' "$log" | tail -n 1)"
  fi
done

if ((${#failed[@]} > 0)); then
  echo "test-fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "test-fuzz: ${#targets[@]} target(s) passed"
