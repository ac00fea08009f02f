#!/usr/bin/env bash
# Makes the code signature samples of the tests in OUT_DIR, from the development code-signing
# folder (servers/make_code_signing.sh):
#   make_signed_samples.sh CODE_SIGNING_DIR OUT_DIR
#   unsigned.exe   a small PE image (x64, one section of data), never signed
#   signed.exe     that image signed by the development signer
#   other.exe      that image signed by another signer of the same authority
#   tampered.exe   signed.exe with one byte of its section changed afterwards
set -euo pipefail
signing=$1
out=$2
mkdir -p "$out"
python3 - "$out/unsigned.exe" <<'PY'
import struct, sys
# DOS header pointing at the PE header at 0x80; a PE32+ header with 16 data directories and one
# section whose raw data (0x200 bytes of a pattern) starts at 0x200.
dos = b'MZ' + b'\0' * 0x3a + struct.pack('<I', 0x80)
dos = dos.ljust(0x80, b'\0')
coff = struct.pack('<HHIIIHH', 0x8664, 1, 0, 0, 0, 240, 0x22)
optional = struct.pack('<HBBIIIII', 0x20b, 14, 0, 0x200, 0, 0, 0x1000, 0x1000)
optional += struct.pack('<QIIHHHHHHIIIIHHQQQQII', 0x140000000, 0x1000, 0x200, 6, 0, 0, 0, 6, 0,
                        0, 0x2000, 0x200, 0, 3, 0x8160, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
optional += b'\0' * (16 * 8)
section = b'.text\0\0\0' + struct.pack('<IIIIIIHHI', 0x200, 0x1000, 0x200, 0x200, 0, 0, 0, 0,
                                       0x60000020)
header = (dos + b'PE\0\0' + coff + optional + section).ljust(0x200, b'\0')
body = bytes((i * 7 + 3) & 0xff for i in range(0x200))
open(sys.argv[1], 'wb').write(header + body)
PY
sign() {
  rm -f "$out/$2"
  osslsigncode sign -certs "$signing/$1.pem" -key "$signing/$1.key" -h sha256 -n "VelmorinVPN" \
    -in "$out/unsigned.exe" -out "$out/$2" >/dev/null
}
sign signer signed.exe
sign other other.exe
cp "$out/signed.exe" "$out/tampered.exe"
printf '\x55' | dd of="$out/tampered.exe" bs=1 seek=$((0x280)) conv=notrunc status=none
