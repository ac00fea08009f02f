#!/usr/bin/env bash
# Makes the development key pair that the development update host signs its installers with
# (Ed25519, "update-signing.key" in the folder given), once; prints the public key as the Base64
# text of its 32 bytes. Run at configure time: the public key becomes a build setting.
set -euo pipefail
dir=$1
mkdir -p "$dir"
chmod 700 "$dir"
key="$dir/update-signing.key"
if [ ! -s "$key" ]; then
  (umask 077 && openssl genpkey -algorithm ed25519 -out "$key.tmp" && mv "$key.tmp" "$key")
fi
openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0
