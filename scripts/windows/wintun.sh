#!/usr/bin/env bash
# Prints the path of the Wintun driver's wintun.dll (amd64) for the Windows package, or nothing:
#   VELMORIN_WINTUN_DLL names a wintun.dll the builder provides (taken as it is);
#   VELMORIN_WINTUN_FETCH=1 fetches the driver's official release archive named in
#   scripts/windows/wintun-release.txt into <folder>, checks it against the SHA-256 there (a
#   mismatch fails) and takes the DLL from it; this needs a machine that is online.
# Without either the package ships no driver, and the VPN mode is refused with how to add it.
# Usage: wintun.sh <folder for the fetched archive>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$1
if [ -n "${VELMORIN_WINTUN_DLL:-}" ]; then
  [ -f "$VELMORIN_WINTUN_DLL" ] || { echo "VELMORIN_WINTUN_DLL: no file $VELMORIN_WINTUN_DLL" >&2; exit 1; }
  echo "$VELMORIN_WINTUN_DLL"
  exit 0
fi
[ "${VELMORIN_WINTUN_FETCH:-0}" = 1 ] || exit 0
setting() { sed -n "s/^$1=//p" "$here/wintun-release.txt"; }
url=$(setting url)
sha256=$(setting sha256)
dll=$(setting dll)
mkdir -p "$folder"
archive="$folder/$(basename "$url")"
if [ ! -f "$archive" ] || ! echo "$sha256  $archive" | sha256sum --check --status; then
  curl --fail --location --silent --show-error --output "$archive.part" "$url" >&2
  mv "$archive.part" "$archive"
fi
if ! echo "$sha256  $archive" | sha256sum --check --status; then
  echo "$archive does not have the published SHA-256 $sha256: not shipped" >&2
  rm -f "$archive"
  exit 1
fi
rm -rf "$folder/unpacked"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extract(sys.argv[2], sys.argv[3])' \
  "$archive" "$dll" "$folder/unpacked"
echo "$folder/unpacked/$dll"
