#!/usr/bin/env bash
# Makes the development certificate authority and the certificates of the local peer servers in
# the folder given as the only argument (inside the build tree; nothing here is ever committed).
#   ca.pem             the authority that development builds and tests trust
#   server.pem/.key    loopback names and addresses: localhost, velmorin.test, *.velmorin.test,
#                      127.0.0.1 to 127.0.0.8, ::1
#   names.pem/.key     host names only (an address endpoint validates only under a configured name)
#   wrong.pem/.key     a certificate of the authority naming another host
#   untrusted.pem/.key a self-signed certificate naming the right hosts
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
umask 077
days=825
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -sha256 -days "$days" -subj "/CN=Velmorin Development CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca.pem
leaf() {
  local name="$1" san="$2"
  key "$name.key"
  openssl req -new -key "$name.key" -subj "/CN=$name" -out "$name.csr"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days "$days" \
    -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}
ips=""
for i in 1 2 3 4 5 6 7 8; do ips="$ips,IP:127.0.0.$i"; done
leaf server "DNS:localhost,DNS:velmorin.test,DNS:*.velmorin.test${ips},IP:::1"
leaf names "DNS:velmorin.test,DNS:*.velmorin.test"
leaf wrong "DNS:wrong.invalid"
key untrusted.key
openssl req -x509 -new -key untrusted.key -sha256 -days "$days" -subj "/CN=velmorin.test" \
  -addext "subjectAltName=DNS:localhost,DNS:velmorin.test,DNS:*.velmorin.test,IP:127.0.0.1" \
  -out untrusted.pem
rm -f ca.srl
chmod 644 ./*.pem
