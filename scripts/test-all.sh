#!/usr/bin/env bash
# Builds and runs all of the project's own tests: the plain build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, the threaded tests
# under ThreadSanitizer, a packager's Release build without a preset, the
# fuzz targets, the Windows build and its self-tests under Wine, and the
# engines. At the end (also when a step fails) it prints how long each step
# took.
set -euo pipefail
cd "$(dirname "$0")/.."

step_names=()
step_seconds=()
report_times() {
  local status=$? index
  echo "=== time per step"
  for index in "${!step_names[@]}"; do
    printf '%6d s  %s\n' "${step_seconds[$index]}" "${step_names[$index]}"
  done
  printf '%6d s  total\n' "$SECONDS"
  return "$status"
}
trap report_times EXIT

# Runs one step (a command and its arguments) and records its duration
# under the name given as step_name=... before the call.
step() {
  local started=$SECONDS status=0
  "$@" || status=$?
  step_names+=("$step_name")
  step_seconds+=($((SECONDS - started)))
  return "$status"
}

# Every package any step needs, then the check that each command the scripts
# call comes from one of them, and that the C++ sources are formatted.
step_name="packages" step bash scripts/ensure-deps.sh all
step_name="dependency and format check" step bash -c \
  'bash scripts/check-deps.sh && bash selftests/scripts/check_deps_test.sh && bash scripts/check-format.sh'
jobs=$(nproc)
# Most tests wait (on time limits, stalled tools, the children they start)
# far longer than they compute: on two cores the ThreadSanitizer tests take
# 160 s at -j 2 and 70 s at -j 8. Beyond 16 at once the longest tests alone
# set the time.
test_jobs=$((jobs * 4 > 16 ? 16 : jobs * 4))

# (A step runs where set -e does not apply: each command says `|| return`.)
preset_build_and_test() {
  local preset=$1
  echo "=== ${preset}: build"
  cmake --preset "$preset" >/dev/null || return
  cmake --build --preset "$preset" -j "$jobs" || return
  echo "=== ${preset}: test"
  ctest --preset "$preset" -j "$test_jobs"
}
for preset in default asan tsan; do
  step_name="$preset: build and test" step preset_build_and_test "$preset"
done

echo "=== default: the hook_chain suite against the stand-in"
step_name="default: the suite" step build/default/bin/hook_chain

# How a distribution builds the project: no preset, CMake's default
# generator, -O3; with warnings as errors here so that it stays clean.
release_build() {
  echo "=== release: a plain Release build without a preset"
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DHOOK_CHAIN_WERROR=ON >/dev/null || return
  cmake --build build/release -j "$jobs"
}
step_name="release: build" step release_build

step_name="fuzz" step bash scripts/test-fuzz.sh
echo "=== windows: cross build, self-tests and the suite under Wine"
step_name="windows" step bash scripts/test-windows.sh
step_name="engines" step bash scripts/test-engines.sh
