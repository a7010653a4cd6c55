#!/usr/bin/env bash
# Builds and runs all of the project's own tests: the plain build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, the threaded tests
# under ThreadSanitizer, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/ensure-deps.sh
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

echo "=== windows: cross build, the suite under Wine"
bash scripts/test-windows.sh
