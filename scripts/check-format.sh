#!/usr/bin/env bash
# Checks that every C++ file git tracks is laid out as .clang-format says,
# with the one clang-format version the project pins (installed by
# `scripts/ensure-deps.sh format`), and names each file that is not.
#
# Usage: scripts/check-format.sh          fail, naming the files, when any is not formatted
#        scripts/check-format.sh --fix    format those files in place
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  "") fix= ;;
  --fix) fix=1 ;;
  *) echo "usage: scripts/check-format.sh [--fix]" >&2; exit 2 ;;
esac

mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp')
# One run over all files: clang-format takes a while to start.
status=0
messages=$(clang-format-16 --style=file --fallback-style=none --dry-run --Werror "${files[@]}" 2>&1) || status=$?
# Each difference is reported as "FILE:LINE:COLUMN: error: ..." followed by
# the source line; anything but a layout difference (an unreadable file)
# stops the check rather than passing for one.
readonly diagnostic='^([^ :]+):[0-9]+:[0-9]+: error: (.*)$'
unformatted=()
last=
while IFS= read -r line; do
  [[ "$line" =~ $diagnostic ]] || continue
  file=${BASH_REMATCH[1]}
  if [[ "${BASH_REMATCH[2]}" != "code should be clang-formatted [-Wclang-format-violations]" ]]; then
    echo "check-format: clang-format-16 failed: $line" >&2
    exit 2
  fi
  [[ "$file" == "$last" ]] || unformatted+=("$file")
  last=$file
done <<<"$messages"
# A broken .clang-format fails before any file.
if ((status != 0 && ${#unformatted[@]} == 0)); then
  echo "check-format: clang-format-16 failed (status $status):" >&2
  echo "$messages" >&2
  exit 2
fi

if ((${#unformatted[@]} == 0)); then
  echo "check-format: all ${#files[@]} C++ files are formatted"
  exit 0
fi
if [[ -n "$fix" ]]; then
  clang-format-16 --style=file --fallback-style=none -i "${unformatted[@]}"
  printf 'check-format: formatted %s\n' "${unformatted[@]}"
  exit 0
fi
printf 'check-format: not formatted: %s\n' "${unformatted[@]}" >&2
echo "check-format: ${#unformatted[@]} of ${#files[@]} files differ from .clang-format;" \
  "scripts/check-format.sh --fix formats them" >&2
exit 1
