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

# The names dpkg may know a file by, in the order to try them: the path as
# found and as resolved, each on both sides of the merged /usr (dpkg may know
# /bin/tar as well as /usr/bin/tar).
file_names() {
  local candidate
  for candidate in "$1" "$(readlink -f "$1")"; do
    printf '%s\n' "$candidate" "${candidate#/usr}" "/usr$candidate"
  done
}

# Each command's path (empty when it is not installed), then one dpkg call for
# all their names: one call per name takes a minute.
declare -A path_of=() owner_of=() flags_of=()
candidates=()
for entry in "${commands[@]}"; do
  command_name=${entry%%$'\t'*}
  path=$(command -v "$command_name" 2>/dev/null) || path=
  [[ "$path" == /* ]] || path=
  path_of[$command_name]=$path
  [[ -z "$path" ]] || mapfile -t -O "${#candidates[@]}" candidates < <(file_names "$path")
done
# "pkg1, pkg2: /path", architecture qualifiers dropped; the first owner counts.
while IFS= read -r line; do
  [[ "$line" == 'diversion by '* || "$line" != *': /'* ]] && continue
  file=${line#*: }
  owner=${line%%: *}
  owner=${owner%%,*}
  [[ -n "${owner_of[$file]+set}" ]] || owner_of[$file]=${owner%%:*}
done < <(((${#candidates[@]} == 0)) || dpkg -S "${candidates[@]}" 2>/dev/null || true)

# The owning package of a command's path, trying its names in order.
package_of() {
  local name
  while IFS= read -r name; do
    [[ -n "${owner_of[$name]:-}" ]] && { echo "${owner_of[$name]}"; return 0; }
  done < <(file_names "$1")
  return 1
}

# Essential and Priority of the owners that the install list lacks, in one
# dpkg-query call.
unlisted=()
for entry in "${commands[@]}"; do
  command_name=${entry%%$'\t'*}
  [[ -n "${path_of[$command_name]}" ]] || continue
  package=$(package_of "${path_of[$command_name]}") || continue
  is_listed "$package" || unlisted+=("$package")
done
while IFS=$'\t' read -r package flags; do
  [[ -n "${flags_of[$package]+set}" ]] || flags_of[$package]=$flags
done < <(((${#unlisted[@]} == 0)) || dpkg-query -W -f='${Package}\t${Essential}/${Priority}\n' "${unlisted[@]}" 2>/dev/null || true)

# The groups of scripts/ensure-deps.sh not (wholly) installed here: a command
# missing here may come from one of them.
mapfile -t missing_groups < <(bash scripts/ensure-deps.sh --missing-groups)

problems=0
for entry in "${commands[@]}"; do
  command_name=${entry%%$'\t'*}
  where=${entry#*$'\t'}
  path=${path_of[$command_name]}
  if [[ -z "$path" ]]; then
    if ((${#missing_groups[@]} > 0)); then
      echo "check-deps: '$command_name' ($where) is not installed: install the groups of scripts/ensure-deps.sh that are missing here (bash scripts/ensure-deps.sh ${missing_groups[*]}), then check again" >&2
    else
      echo "check-deps: '$command_name' ($where) is not installed: no package in scripts/ensure-deps.sh provides it" >&2
    fi
    problems=$((problems + 1))
    continue
  fi
  if ! package=$(package_of "$path"); then
    echo "check-deps: '$command_name' ($where) is $path, which no Debian package provides" >&2
    problems=$((problems + 1))
    continue
  fi
  is_listed "$package" && continue
  flags=${flags_of[$package]:-}
  [[ "$flags" == yes/* || "$flags" == */required ]] && continue
  echo "check-deps: '$command_name' ($where) comes from the package '$package', which scripts/ensure-deps.sh does not install" >&2
  problems=$((problems + 1))
done

if ((problems > 0)); then
  echo "check-deps: ${problems} command(s) without an install step" >&2
  exit 1
fi
echo "check-deps: all ${#commands[@]} commands come from installed packages"
