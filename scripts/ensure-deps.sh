#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Usage: scripts/ensure-deps.sh [windows]
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libsqlite3-dev nlohmann-json3-dev
          googletest libgtest-dev libgmock-dev libxml2-utils ncurses-bin ncurses-base ncurses-term)
if [[ "${1:-}" == windows ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64)
  # An npm that came with another nodejs conflicts with Debian's npm package.
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
