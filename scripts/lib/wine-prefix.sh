#!/usr/bin/env bash
# Makes the Wine prefix WINEPREFIX usable, once, however many programs ask at
# the same moment. Sourced by scripts/wine-run.sh and scripts/test-windows.sh.
#
# Readiness is a marker of our own, written when wineboot has finished. The
# prefix's own files do not tell: wineboot returns before the Wine server
# first saves system.reg (about half a minute later), and waiting for the
# server to exit instead never ends while other programs keep it busy.
ensure_wine_prefix() {
  local ready="$WINEPREFIX/.hook_chain_prefix_ready"
  [[ -f "$ready" ]] && return 0
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [[ ! -f "$ready" ]]; then
      wineboot -i >/dev/null 2>&1
      : >"$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}
