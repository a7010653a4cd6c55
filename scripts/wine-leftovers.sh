#!/usr/bin/env bash
# Fails when a program of this project is still running in a Wine prefix
# after a run there has ended: vorn.exe, faulty_vorn.exe or hook_chain*.exe
# (a tool left behind by an early stop, say). A survivor gets a bounded time
# to end; then it is listed, killed, and the check fails: it never hangs.
#
# Usage: scripts/wine-leftovers.sh WINEPREFIX [SECONDS]   (default: 20 s)
set -euo pipefail
prefix=$1
grace=${2:-20}

# Wine processes carry their prefix in the environment and show the Windows
# path of their program as the first word of their command line.
survivors() {
  local dir pid command
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    # A process may end while it is looked at: its files are then gone.
    tr '\0' '\n' 2>/dev/null <"$dir/environ" | grep -qxF "WINEPREFIX=$prefix" || continue
    command=$(tr '\0' ' ' 2>/dev/null <"$dir/cmdline") || continue
    if [[ "$command" =~ (^|[\\/\"])(vorn|faulty_vorn|hook_chain[^\\/ ]*)\.exe\"?( |$) ]]; then
      echo "$pid $command"
    fi
  done
}

deadline=$((SECONDS + grace))
while found=$(survivors) && [[ -n "$found" ]]; do
  if ((SECONDS >= deadline)); then
    echo "FAILED: still running in $prefix ${grace}s after the run:" >&2
    sed 's/^/    /' <<<"$found" >&2
    while read -r pid _; do kill -KILL "$pid" 2>/dev/null || true; done <<<"$found"
    exit 1
  fi
  sleep 0.5
done
