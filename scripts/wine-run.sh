#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine; CMake's emulator for
# the windows preset, so CTest runs the .exe files through it.
#
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
#
# The prefix: HOOK_CHAIN_WINE_PREFIX when set (scripts/test-windows.sh makes
# one per run), else the build's own, which CMake passes as
# HOOK_CHAIN_BUILD_WINE_PREFIX; made on first use (wineboot is slow, so it is
# kept). An inherited WINEPREFIX (a user's ~/.wine) is not used: the marker
# and lock of the first use would be left in it. A Wine session is started
# first when none runs (see ensure_wine_session), so that the program's
# standard error is its own.
# HOOK_CHAIN_WINE_TIME_LIMIT: seconds before a hanging program gets Ctrl+C
# (status 124), or is killed (137) if it outlives that by 10 s (default 600).
set -euo pipefail

export WINEPREFIX=${HOOK_CHAIN_WINE_PREFIX:-${HOOK_CHAIN_BUILD_WINE_PREFIX:?set HOOK_CHAIN_WINE_PREFIX}}
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no windows of any kind.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

source "$(dirname "$0")/lib/wine-prefix.sh"
ensure_wine_prefix
ensure_wine_session

# At the time limit, SIGINT: Wine makes it the console's Ctrl+C, on which the
# suite ends its tools and removes its sandbox homes (SIGTERM would end it at
# once and leave them). A program still alive 10 s later is killed.
exec timeout -s INT -k 10 "${HOOK_CHAIN_WINE_TIME_LIMIT:-600}" wine "$@"
