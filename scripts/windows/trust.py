#!/usr/bin/env python3
"""Adds a certificate to the root store of the current user of a Wine prefix (VELMORIN_WINEPREFIX,
through wine-run.sh): Windows programs check servers against that store, not SSL_CERT_FILE.

    python3 scripts/windows/trust.py CERT.pem

The store keeps a serialized certificate (property 32: the encoded certificate) under the
certificate's SHA-1 in the registry; `reg import` writes it."""
import hashlib
import ssl
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent


def registry_file(pem_text):
    der = ssl.PEM_cert_to_DER_cert(pem_text)
    blob = struct.pack("<III", 32, 1, len(der)) + der
    key = ("HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\"
           + hashlib.sha1(der).hexdigest().upper())
    return ("Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n\"Blob\"=hex:%s\r\n"
            % (key, ",".join("%02x" % b for b in blob)))


def trust(pem, env=None):
    """Imports PEM's certificate; returns the finished `reg import` process."""
    with tempfile.TemporaryDirectory() as folder:
        reg = Path(folder) / "trust.reg"
        reg.write_text(registry_file(Path(pem).read_text()))
        return subprocess.run(["bash", str(HERE / "wine-run.sh"), "reg", "import",
                               "Z:" + str(reg).replace("/", "\\")],
                              env=env, capture_output=True, text=True, timeout=300)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: trust.py CERT.pem")
    result = trust(sys.argv[1])
    if result.returncode != 0:
        sys.exit("trust.py: reg import failed: " + result.stderr)
