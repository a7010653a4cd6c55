#!/usr/bin/env bash
# Builds hook_chain and the stand-in vorn, then runs the suite.
# Arguments are handed to hook_chain (for example --test-threads 1).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/ensure-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target hook_chain
exec build/default/bin/hook_chain "$@"
