#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine; CMake's emulator for
# the windows preset, so CTest runs the .exe files through it.
#
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
#
# WINEPREFIX: the caller's (scripts/test-windows.sh makes one per run), or
# else HOOK_CHAIN_WINE_PREFIX, made on first use (wineboot is slow, so the
# prefix is kept). HOOK_CHAIN_WINE_TIME_LIMIT: seconds before a hanging
# program is ended with status 124 (default 600).
set -euo pipefail

export WINEPREFIX=${WINEPREFIX:-${HOOK_CHAIN_WINE_PREFIX:?set WINEPREFIX or HOOK_CHAIN_WINE_PREFIX}}
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no windows of any kind.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  # Several tests may start at once: one of them makes the prefix.
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [[ -f "$WINEPREFIX/system.reg" ]] || wineboot -i >/dev/null 2>&1
    wineserver -w
  ) 9>"$WINEPREFIX.lock"
fi

exec timeout "${HOOK_CHAIN_WINE_TIME_LIMIT:-600}" wine "$@"
