#!/usr/bin/env bash
# Makes, once, the development code-signing authority and its signing certificate in the folder
# given (inside the build tree; nothing here is ever committed), and prints the SHA-256 fingerprint
# of the signing certificate (64 lower-case hex digits): the publisher that development builds pin
# for downloaded installers. Run at configure time.
#   ca.pem             the authority (a root the test systems trust)
#   signer.pem/.key    "VelmorinVPN Development" with the code-signing key usage, issued by it
#   other.pem/.key     a second signer of the same authority (an installer of another publisher)
set -euo pipefail
dir=$1
mkdir -p "$dir"
chmod 700 "$dir"
cd "$dir"
if [ ! -s signer.pem ] || [ ! -s other.pem ] || [ ! -s ca.pem ]; then
  umask 077
  days=825
  key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }
  key ca.key
  openssl req -x509 -new -key ca.key -sha256 -days "$days" \
    -subj "/CN=Velmorin Development Code Signing CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out ca.pem
  signer() {
    local name=$1 subject=$2
    key "$name.key"
    openssl req -new -key "$name.key" -subj "$subject" -out "$name.csr"
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
      > "$name.ext"
    openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 \
      -days "$days" -extfile "$name.ext" -out "$name.pem.tmp" 2>/dev/null
    mv "$name.pem.tmp" "$name.pem"
    rm -f "$name.csr" "$name.ext"
  }
  signer other "/O=Someone Else/CN=Someone Else"
  signer signer "/O=VelmorinVPN/CN=VelmorinVPN Development"
  rm -f ca.srl
  chmod 644 ./*.pem
fi
openssl x509 -in signer.pem -outform DER | openssl dgst -sha256 -r | cut -c1-64
