#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine; CMake's emulator for
# the windows preset, so CTest runs the .exe files through it.
#
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
#
# WINEPREFIX: the caller's (scripts/test-windows.sh makes one per run), or
# else HOOK_CHAIN_WINE_PREFIX; either is made on first use (wineboot is slow,
# so the prefix is kept). HOOK_CHAIN_WINE_TIME_LIMIT: seconds before a hanging
# program is ended with status 124, or killed (137) if it outlives the signal
# by 10 s (default 600).
set -euo pipefail

export WINEPREFIX=${WINEPREFIX:-${HOOK_CHAIN_WINE_PREFIX:?set WINEPREFIX or HOOK_CHAIN_WINE_PREFIX}}
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no windows of any kind.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

source "$(dirname "$0")/lib/wine-prefix.sh"
ensure_wine_prefix

# A program still alive 10 s after the time limit's signal is killed.
exec timeout -k 10 "${HOOK_CHAIN_WINE_TIME_LIMIT:-600}" wine "$@"
