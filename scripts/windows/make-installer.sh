#!/usr/bin/env bash
# Builds the Windows setup program from a laid-out package (cmake --install of the Windows build)
# with makensis (cmake/windows/installer.nsi) and signs it with osslsigncode:
#   make-installer.sh PACKAGE_DIR OUT_FILE CODE_SIGNING_DIR VERSION
# CODE_SIGNING_DIR holds signer.pem and signer.key (the build tree's development signer,
# servers/make_code_signing.sh; a release passes its own). VERSION: a.b.c.d.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
package=$(cd "$1" && pwd)
out=$2
signing=$3
version=$4
[ -f "$package/velmorinvpn.exe" ] || { echo "no velmorinvpn.exe in $package" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One PackageFolder line per folder and one PackageFile line per file, folder by folder (names with
# a double quote cannot be listed); the installer reads the list to write, put back and remove them.
list="$work/files.nsh"
(
  cd "$package"
  find . -type d | LC_ALL=C sort | while read -r dir; do
    rel=${dir#./}
    files=$(find "$dir" -maxdepth 1 -type f | LC_ALL=C sort)
    [ -n "$files" ] || continue
    if [ "$dir" = . ]; then folder="\$INSTDIR"; else folder="\$INSTDIR\\${rel//\//\\}"; fi
    case $folder in *'"'*) echo "cannot list $dir" >&2; exit 1 ;; esac
    echo "!insertmacro PackageFolder \"$folder\""
    while read -r file; do
      case $file in *'"'*) echo "cannot list $file" >&2; exit 1 ;; esac
      echo "!insertmacro PackageFile \"$package/${file#./}\" \"$(basename "$file")\""
    done <<< "$files"
  done
) > "$list"
# The package's folders, deepest first, for the uninstaller (each goes only once empty).
folders="$work/folders.nsh"
(
  cd "$package"
  find . -mindepth 1 -type d | LC_ALL=C sort -r | while read -r dir; do
    rel=${dir#./}
    echo "RMDir \"\$INSTDIR\\${rel//\//\\}\""
  done
) > "$folders"
size_kb=$(du -sk "$package" | cut -f1)

unsigned="$work/setup-unsigned.exe"
makensis -V2 -INPUTCHARSET UTF8 "-DOUT_FILE=$unsigned" "-DFILE_LIST=$list" \
  "-DFOLDER_LIST=$folders" "-DVERSION=$version" "-DSIZE_KB=$size_kb" \
  "-DAPP_ICON=$here/../../src/assets/images/app_icon.ico" \
  "$here/../../cmake/windows/installer.nsi" >/dev/null
mkdir -p "$(dirname "$out")"
rm -f "$out"
osslsigncode sign -certs "$signing/signer.pem" -key "$signing/signer.key" -h sha256 \
  -n "VelmorinVPN Setup" -in "$unsigned" -out "$out" >/dev/null
osslsigncode verify -CAfile "$signing/ca.pem" -in "$out" >/dev/null
echo "Windows setup program: $out ($(stat -c %s "$out") bytes)"
