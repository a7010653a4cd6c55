#!/usr/bin/env bash
# Lists the external commands that bash scripts run, one per line as
# "NAME<TAB>FILE:LINE" (first place seen), for scripts/check-deps.sh.
#
# shfmt parses each script into a syntax tree and script-commands.jq finds the
# commands in it. A script handed to bash -c, sh -c or script -c is only a
# string to the parser, so it is cut out of the source here and parsed the
# same way, however deeply such strings nest.
#
# Usage: scripts/lib/script-commands.sh SCRIPT...
set -euo pipefail
shopt -s inherit_errexit   # a failed parse inside $(...) stops the listing
lib=$(dirname "$0")

# Prints the record of one piece of source, then those of the scripts given as
# strings in it. LINE is the line of the file just before the source's first;
# WHERE names the source in messages.
read_source() {
  local order=$1 file=$2 line=$3 where=$4 source=$5 tree word_line start end double inner
  if ! tree=$(shfmt -ln bash --filename "$where" --to-json <<<"$source"); then
    echo "script-commands: $where: shfmt cannot parse this script" >&2
    return 1
  fi
  jq -c --argjson order "$order" --arg file "$file" --argjson line "$line" \
    '{order: $order, file: $file, line: $line, tree: .}' <<<"$tree"
  while IFS=$'\t' read -r word_line start end double; do
    # shfmt's offsets count bytes
    inner=$(LC_ALL=C && printf '%s' "${source:start:end-start}")
    if [[ "$double" == true ]]; then
      inner=$(sed 's/\\\([\\"$`]\)/\1/g' <<<"$inner")
    fi
    read_source "$order" "$file" $((line + word_line - 1)) \
      "$file:$((line + word_line)) (a script given as a string)" "$inner"
  done < <(jq -r -L "$lib" 'include "script-commands"; inner_scripts | [.line, .start, .end, .double] | @tsv' <<<"$tree")
}

records=$(
  order=0
  for file in "$@"; do
    read_source "$order" "$file" 0 "$file" "$(<"$file")"
    order=$((order + 1))
  done
)
jq -n -r -L "$lib" 'include "script-commands"; [inputs] | commands' <<<"$records"
