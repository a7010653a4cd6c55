#!/usr/bin/env bash
# Makes the Wine prefix WINEPREFIX usable, once, however many programs ask at
# the same moment, and starts its Wine session. Sourced by scripts/wine-run.sh
# and scripts/test-windows.sh.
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

# Whether a Wine session (a wineserver) runs for WINEPREFIX.
wine_session_running() {
  local comm name
  for comm in /proc/[0-9]*/comm; do
    read -r name 2>/dev/null <"$comm" || continue
    [[ "$name" == wineserver* ]] || continue
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "${comm%/comm}/environ" 2>/dev/null && return 0
  done
  return 1
}

# Starts a Wine session for WINEPREFIX unless one runs. Wine's own processes
# of a session (the wineserver, services.exe, explorer.exe and the services
# they start) keep the standard error of the program that started it until
# the session ends: under CTest, that program's test would seem to run on
# for as long as any other test keeps Wine busy. So the session is started
# by a program with no outputs.
ensure_wine_session() {
  wine_session_running && return 0
  (
    flock 9
    wine_session_running || wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  ) 9>"$WINEPREFIX.lock"
}
