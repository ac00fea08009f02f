#!/usr/bin/env python3
"""Writes the source form (JSON) of the carried rule sets from data that Debian packages ship:
country address ranges from geoip-database (named through libGeoIP), the regions' top-level
domains from publicsuffix, the local network's ranges (private, loopback, link-local) and the
ads domains from the filter lists of webext-ublock-origin. Also writes SOURCES.txt: where each
set comes from and how old that data is.

    extract.py OUT_DIR
"""
import ctypes
import ipaddress
import json
import os
import re
import subprocess
import sys

REGIONS = ["ru", "cn", "ir", "af", "id"]
GEOIP_V4 = "/usr/share/GeoIP/GeoIP.dat"
GEOIP_V6 = "/usr/share/GeoIP/GeoIPv6.dat"
PUBLIC_SUFFIX = "/usr/share/publicsuffix/public_suffix_list.dat"
UBLOCK = "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/uBlock0@raymondhill.net/assets"
AD_LISTS = ["thirdparties/easylist/easylist.txt", "ublock/filters.min.txt"]

# The legacy country database: a binary tree of 6-byte nodes (two 3-byte little-endian
# records); a record at or past this value is a leaf naming a country by its index.
COUNTRY_BEGIN = 16776960


def package_version(name):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", name],
                          capture_output=True, text=True, check=True).stdout


def database_info(data):
    """The database's own description at its end ("GEO-106FREE 20260704 Build 1 ...")."""
    tail = data[-200:]
    start = tail.rfind(b"GEO-")
    return tail[start:].split(b" Build")[0].decode("ascii", "replace").strip() if start >= 0 else ""


def country_ranges(path, bits):
    data = open(path, "rb").read()
    lib = ctypes.CDLL("libGeoIP.so.1")
    lib.GeoIP_code_by_id.restype = ctypes.c_char_p
    code_of = {}
    out = {}
    # Walk the tree depth first: (node, prefix value, depth).
    stack = [(0, 0, 0)]
    while stack:
        node, value, depth = stack.pop()
        for bit in (0, 1):
            offset = node * 6 + bit * 3
            record = int.from_bytes(data[offset:offset + 3], "little")
            child = (value << 1) | bit
            if record >= COUNTRY_BEGIN:
                index = record - COUNTRY_BEGIN
                if index not in code_of:
                    code = lib.GeoIP_code_by_id(index)
                    code_of[index] = code.decode().lower() if code else ""
                code = code_of[index]
                if code in REGIONS:
                    network = child << (bits - depth - 1)
                    out.setdefault(code, []).append((network, depth + 1))
            elif depth + 1 < bits:
                stack.append((record, child, depth + 1))
    cls = ipaddress.IPv4Network if bits == 32 else ipaddress.IPv6Network
    result = {}
    for code, nets in out.items():
        collapsed = ipaddress.collapse_addresses(cls((n, length)) for n, length in nets)
        result[code] = [str(n) for n in collapsed]
    return result, database_info(data)


def region_suffixes():
    """Each region's country-code top-level domain and its internationalized ones."""
    out = {code: [code] for code in REGIONS}
    # The list marks internationalized country domains with a comment: // xn--p1ai ("rf", ...) : RU
    pattern = re.compile(r"^//\s*(xn--[a-z0-9-]+)\s*\(.*\)\s*:\s*([A-Z]{2})\b")
    for line in open(PUBLIC_SUFFIX, encoding="utf-8"):
        m = pattern.match(line.strip())
        if m and m.group(2).lower() in out and m.group(1) not in out[m.group(2).lower()]:
            out[m.group(2).lower()].append(m.group(1))
    return out


# The local network ("bypass LAN"): the private ranges (RFC 1918, IPv6 unique local addresses of
# RFC 4193), loopback and link-local. Python's list of non-global ranges also holds the
# documentation, benchmarking and reserved ranges, which are no one's LAN: they are left out.
LOCAL_RANGES = ["10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "127.0.0.0/8", "169.254.0.0/16",
                "fc00::/7", "::1/128", "fe80::/10"]


def private_ranges():
    nets = [ipaddress.ip_network(n) for n in LOCAL_RANGES]
    assert all(n.is_private for n in nets)
    v4 = ipaddress.collapse_addresses(n for n in nets if n.version == 4)
    v6 = ipaddress.collapse_addresses(n for n in nets if n.version == 6)
    ranges = [str(n) for n in v4] + [str(n) for n in v6]
    # The reverse-lookup zones of the IPv4 ranges that end on a whole byte.
    zones = []
    for n in ipaddress.collapse_addresses(n for n in nets if n.version == 4):
        if n.prefixlen % 8 == 0 and n.prefixlen > 0:
            octets = str(n.network_address).split(".")[: n.prefixlen // 8]
            zones.append(".".join(reversed(octets)) + ".in-addr.arpa")
    return ranges, zones


def ad_domains():
    """Plain domain rules ("||name^" with no options) of the ads filter lists."""
    rule = re.compile(r"^\|\|([a-z0-9][a-z0-9.-]*\.[a-z0-9-]+)\^$")
    names = set()
    for path in AD_LISTS:
        for line in open(os.path.join(UBLOCK, path), encoding="utf-8", errors="replace"):
            m = rule.match(line.strip())
            if m:
                names.add(m.group(1))
    # A name below another listed name adds nothing.
    kept = []
    for name in sorted(names):
        parts = name.split(".")
        if not any(".".join(parts[i:]) in names for i in range(1, len(parts) - 1)):
            kept.append(name)
    return kept


def write(out_dir, name, rules):
    with open(os.path.join(out_dir, name + ".json"), "w") as f:
        json.dump({"version": 1, "rules": rules}, f, separators=(",", ":"))


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    v4, v4_info = country_ranges(GEOIP_V4, 32)
    v6, v6_info = country_ranges(GEOIP_V6, 128)
    suffixes = region_suffixes()
    for code in REGIONS:
        write(out_dir, "geoip-" + code, [{"ip_cidr": v4.get(code, []) + v6.get(code, [])}])
        write(out_dir, "geosite-" + code, [{"domain_suffix": suffixes[code]}])
    ranges, zones = private_ranges()
    write(out_dir, "geoip-private", [{"ip_cidr": ranges}])
    write(out_dir, "geosite-private", [{"domain_suffix": zones}])
    ads = ad_domains()
    write(out_dir, "geosite-category-ads-all", [{"domain_suffix": ads}])
    with open(os.path.join(out_dir, "SOURCES.txt"), "w") as f:
        f.write("geoip-<region>: geoip-database %s (%s; %s)\n" % (package_version("geoip-database"), v4_info, v6_info))
        f.write("geosite-<region>: publicsuffix %s\n" % package_version("publicsuffix"))
        f.write("geoip-private, geosite-private: the local network's ranges (extract.py)\n")
        f.write("geosite-category-ads-all: webext-ublock-origin-firefox %s (%s), %d domains\n"
                % (package_version("webext-ublock-origin-firefox"), ", ".join(AD_LISTS), len(ads)))


if __name__ == "__main__":
    main()
