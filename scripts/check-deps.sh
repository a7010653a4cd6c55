#!/usr/bin/env bash
# Checks that every external command the project's scripts call comes from a
# package that scripts/ensure-deps.sh installs.
#
# A command installed by hand on a developer's machine hides a missing install
# step until a fresh machine meets it. This reads scripts/*.sh, scripts/lib/*.sh
# and .ci/run, finds the commands they run (also through env, exec, command -v,
# bash -c, script -c and the scripts' own wrapper functions; shfmt parses them,
# see scripts/lib/script-commands.sh), asks dpkg which package provides each,
# and fails, naming command and package, when that package is neither in the
# install list nor part of every Debian system (Essential or Priority:
# required). Run it after scripts/ensure-deps.sh with all groups: a command
# that is then still missing is one nothing installs.
#
# Usage: scripts/check-deps.sh [SCRIPT...]   (default: scripts/*.sh scripts/lib/*.sh .ci/run)
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# > 0)); then
  scripts=("$@")
else
  scripts=(scripts/*.sh scripts/lib/*.sh .ci/run)
fi

mapfile -t listed < <(bash scripts/ensure-deps.sh --list | tr '|' '\n')
# A script the parser cannot read stops the check rather than hiding its commands.
found=$(bash scripts/lib/script-commands.sh "${scripts[@]}")
commands=()
[[ -z "$found" ]] || mapfile -t commands <<<"$found"

is_listed() {
  local wanted=$1 package
  for package in "${listed[@]}"; do
    [[ "$package" == "$wanted" ]] && return 0
  done
  return 1
}

# The package that owns a file, trying the path as found and as resolved, and
# both sides of the merged /usr (dpkg may know /bin/tar as well as /usr/bin/tar).
owner_of() {
  local path=$1 candidate
  for candidate in "$path" "$(readlink -f "$path")"; do
    for form in "$candidate" "${candidate#/usr}" "/usr$candidate"; do
      local line
      if line=$(dpkg -S "$form" 2>/dev/null | grep -v '^diversion by' | head -1) && [[ -n "$line" ]]; then
        # "pkg1, pkg2: /path" (architecture qualifiers dropped)
        echo "${line%%: *}" | tr -d ' ' | tr ',' '\n' | sed 's/:.*//' | head -1
        return 0
      fi
    done
  done
  return 1
}

problems=0
for entry in "${commands[@]}"; do
  command_name=${entry%%$'\t'*}
  where=${entry#*$'\t'}
  if ! path=$(command -v "$command_name" 2>/dev/null) || [[ "$path" != /* ]]; then
    echo "check-deps: '$command_name' ($where) is not installed: no package in scripts/ensure-deps.sh provides it" >&2
    problems=$((problems + 1))
    continue
  fi
  if ! package=$(owner_of "$path"); then
    echo "check-deps: '$command_name' ($where) is $path, which no Debian package provides" >&2
    problems=$((problems + 1))
    continue
  fi
  is_listed "$package" && continue
  flags=$(dpkg-query -W -f='${Essential}/${Priority}\n' "$package" 2>/dev/null | head -1) || true
  [[ "$flags" == yes/* || "$flags" == */required ]] && continue
  echo "check-deps: '$command_name' ($where) comes from the package '$package', which scripts/ensure-deps.sh does not install" >&2
  problems=$((problems + 1))
done

if ((problems > 0)); then
  echo "check-deps: ${problems} command(s) without an install step" >&2
  exit 1
fi
echo "check-deps: all ${#commands[@]} commands come from installed packages"
