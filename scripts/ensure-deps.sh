#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
#
# Usage: scripts/ensure-deps.sh [GROUP...]   install the base packages and those of each GROUP
#                                            (all: every group)
#        scripts/ensure-deps.sh --list       print every package of every group, one per line
#        scripts/ensure-deps.sh --missing-groups
#                                            print each group with a package not installed here
#
# Every command that scripts/*.sh and .ci/run call must come from a package
# listed here (scripts/check-deps.sh enforces it), or from a package that every
# Debian system has (Essential or Priority: required). "a|b" means either
# package will do; the first is installed when neither is there.
set -euo pipefail

declare -A groups=(
  # Build, the project's own tests, and the suite. make serves a build
  # configured without a preset (CMake's default generator). shfmt and jq read
  # the scripts for scripts/check-deps.sh, which CI runs first. libbz2-dev:
  # the static link of the suite (cmake/StaticSuite.cmake) needs libbz2.a,
  # which libdw.a uses and libdw-dev does not bring.
  [base]="cmake ninja-build make g++ pkg-config libsqlite3-dev nlohmann-json3-dev
          googletest libgtest-dev libgmock-dev libxml2-utils libxml2-dev libdw-dev libbz2-dev ncurses-bin ncurses-base
          ncurses-term shfmt jq"
  # The cross build and its run under Wine. The package wine64 holds only the
  # loader: the commands wine and wineboot come from wine, and wineserver,
  # an alternatives link, resolves to a file of libwine. npm (for the SQLite
  # amalgamation) may come with another nodejs, which conflicts with
  # Debian's npm package.
  [windows]="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 libwine npm|nodejs"
  # The fuzz targets: clang 16 (the first of Debian's with the
  # std::source_location that the runner uses) with its sanitizer runtimes and
  # libFuzzer, and llvm-symbolizer (llvm-16) for readable stack traces in crash
  # reports.
  [fuzz]="clang-16 libclang-rt-16-dev libfuzzer-16-dev llvm-16"
  # scripts/check-format.sh: one pinned clang-format, since each version
  # formats a little differently (a group of its own: it brings LLVM's
  # libraries, which running the suite does not need), and git, which names
  # the files to check.
  [format]="clang-format-16 git"
  # The real Bazel for scripts/test-engines.sh. Debian's bazel-bootstrap
  # brings a JDK (default-jdk-headless) and many Java libraries with it.
  # npm installs the JUnit reader that checks the XML output file; node
  # runs it. unzip reads the undeclared outputs Bazel packs.
  [engines]="bazel-bootstrap npm|nodejs unzip"
)
readonly group_order=(base windows fuzz format engines)

if [[ "${1:-}" == --list ]]; then
  for group in "${group_order[@]}"; do
    for package in ${groups[$group]}; do echo "$package"; done
  done
  exit 0
fi

# What is installed, of every package named here, in one dpkg call.
declare -A installed_packages=()
while IFS=$'\t' read -r package status; do
  [[ "$status" == 'install ok installed' ]] && installed_packages[$package]=1
done < <(dpkg-query -W -f='${Package}\t${Status}\n' $(echo "${groups[@]}" | tr '|' ' ') 2>/dev/null || true)

# Whether one of the packages of CHOICE ("a|b") is installed.
choice_installed() {
  local package alternatives
  IFS='|' read -ra alternatives <<<"$1"
  for package in "${alternatives[@]}"; do
    [[ -n "${installed_packages[$package]:-}" ]] && return 0
  done
  return 1
}

if [[ "${1:-}" == --missing-groups ]]; then
  for group in "${group_order[@]}"; do
    for choice in ${groups[$group]}; do
      choice_installed "$choice" || { echo "$group"; break; }
    done
  done
  exit 0
fi

wanted=(${groups[base]})
requested=("$@")
[[ "${1:-}" == all ]] && requested=("${group_order[@]}")
for group in "${requested[@]}"; do
  [[ -n "${groups[$group]+set}" ]] || { echo "ensure-deps: unknown group '$group' (known: ${group_order[*]})" >&2; exit 2; }
  wanted+=(${groups[$group]})
done

missing=()
for choice in "${wanted[@]}"; do
  choice_installed "$choice" || missing+=("${choice%%|*}")
done

if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # On a fresh machine an unattended upgrade may hold the package lock: wait
  # for it (up to ten minutes) instead of failing.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
