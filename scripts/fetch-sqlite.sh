#!/usr/bin/env bash
# Fetches the SQLite amalgamation this program carries (3.51.3) and installs
# sqlite3.c and sqlite3.h into the directory given as the only argument.
#
# The files come from the npm package better-sqlite3@12.8.0, which ships the
# amalgamation unchanged. `npm pack` only downloads the tarball; no package
# script runs. Both files are checked against pinned checksums, and anything
# else is refused: on any failure the destination holds neither file.
# Usage: scripts/fetch-sqlite.sh DESTINATION_DIRECTORY
set -euo pipefail

readonly package_spec="better-sqlite3@12.8.0"
readonly source_dir="package/deps/sqlite3"
readonly -A expected_sha256=(
  [sqlite3.c]=4845b2554eee2fd629fa305a599f80f5e8b989756ecb92fa323c2d38db41f4e8
  [sqlite3.h]=19585c8b5230e9d4f223bf31b709ece7b6a0bb3faf00d8310625d8e58cda1b1d
)

fail() {
  echo "fetch-sqlite: $*" >&2
  exit 1
}

if (($# != 1)) || [[ -z "$1" ]]; then
  fail "usage: fetch-sqlite.sh DESTINATION_DIRECTORY"
fi
destination=$1

command -v npm >/dev/null || fail "npm is not installed (scripts/ensure-deps.sh windows installs it)"

work=$(mktemp -d)
staging=
trap 'rm -rf "$work" ${staging:+"$staging"}' EXIT

echo "fetch-sqlite: downloading ${package_spec} with npm pack"
(cd "$work" && npm pack --ignore-scripts --silent "$package_spec" >/dev/null) ||
  fail "npm pack ${package_spec} failed"
shopt -s nullglob
tarballs=("$work"/*.tgz)
shopt -u nullglob
((${#tarballs[@]} == 1)) || fail "npm pack did not leave exactly one tarball"

# Only the two files are taken out of the tarball; nothing else is unpacked.
mkdir "$work/unpacked"
tar -xzf "${tarballs[0]}" -C "$work/unpacked" --no-same-owner --no-same-permissions \
  "${source_dir}/sqlite3.c" "${source_dir}/sqlite3.h" ||
  fail "${package_spec} does not hold ${source_dir}/sqlite3.c and sqlite3.h"

for name in sqlite3.c sqlite3.h; do
  file="$work/unpacked/${source_dir}/${name}"
  [[ -f "$file" && ! -L "$file" ]] || fail "${source_dir}/${name} in ${package_spec} is not a regular file"
  actual=$(sha256sum "$file" | cut -d' ' -f1)
  if [[ "$actual" != "${expected_sha256[$name]}" ]]; then
    fail "checksum mismatch for ${name}: expected ${expected_sha256[$name]}, got ${actual}; refusing it"
  fi
done

# Both files are verified; install them side by side, never one without the other.
mkdir -p "$destination"
staging=$(mktemp -d "${destination%/}/.fetch-sqlite.XXXXXX")
cp "$work/unpacked/${source_dir}/sqlite3.h" "$work/unpacked/${source_dir}/sqlite3.c" "$staging/" ||
  fail "could not copy the amalgamation into ${destination}"
mv -f "$staging/sqlite3.h" "${destination%/}/sqlite3.h"
mv -f "$staging/sqlite3.c" "${destination%/}/sqlite3.c"
echo "fetch-sqlite: installed the verified SQLite amalgamation in ${destination}"
