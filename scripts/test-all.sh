#!/usr/bin/env bash
# Builds and runs all of the project's own tests: the plain build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, the threaded tests
# under ThreadSanitizer, a packager's Release build without a preset, and the
# Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every package any step needs, then the check that each command the scripts
# call comes from one of them.
bash scripts/ensure-deps.sh all
bash scripts/check-deps.sh
bash selftests/scripts/check_deps_test.sh
jobs=$(nproc)

for preset in default asan tsan; do
  echo "=== ${preset}: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== default: the hook_chain suite against the stand-in"
build/default/bin/hook_chain

# How a distribution builds the project: no preset, CMake's default
# generator, -O3; with warnings as errors here so that it stays clean.
echo "=== release: a plain Release build without a preset"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DHOOK_CHAIN_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"

bash scripts/test-fuzz.sh
echo "=== windows: cross build, the suite under Wine"
bash scripts/test-windows.sh
bash scripts/test-engines.sh
