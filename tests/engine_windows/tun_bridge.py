#!/usr/bin/env python3
"""The Linux end of the stand-in Wintun adapter (run by run_engine_windows_tun_test.sh inside a
network namespace of its own): a TUN device with the adapter's addresses, into which policy rules
send every packet from those addresses, joined to the stand-in's session over a TCP connection on
loopback (each packet behind its length, two bytes, network order); and a DNS server (UDP) that
answers every address question with ANSWER.

Usage: tun_bridge.py <session port> <DNS address> <DNS port>
Prints "ready" once both listen; serves one session at a time until killed."""
import fcntl
import os
import select
import socket
import struct
import subprocess
import sys
import threading

DEVICE = "vlmtun0"
ANSWER = "10.77.0.9"


def sh(*commands):
    for command in commands:
        subprocess.run(command, shell=True, check=True)


def open_device():
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, 0x400454CA, struct.pack("16sH", DEVICE.encode(), 0x0001 | 0x1000))  # TUNSETIFF, IFF_TUN|IFF_NO_PI
    sh(f"ip link set {DEVICE} up mtu 1400",
       f"ip addr add 172.19.0.1/28 dev {DEVICE}",
       f"ip -6 addr add fdfe:dcba:9876::1/126 dev {DEVICE} nodad",
       # Packets from the adapter's addresses enter the device, also those to this namespace's
       # own addresses (the servers'): the local table comes after that rule.
       "ip rule add pref 100 from 172.19.0.1 lookup 100",
       "ip rule add pref 200 lookup local",
       "ip rule del pref 0",
       f"ip route add default dev {DEVICE} table 100",
       "ip -6 rule add pref 100 from fdfe:dcba:9876::1 lookup 100",
       "ip -6 rule add pref 200 lookup local",
       "ip -6 rule del pref 0",
       f"ip -6 route add default dev {DEVICE} table 100",
       # Answers come back into the device from the servers' addresses, which are local here.
       f"sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.{DEVICE}.rp_filter=0 "
       f"net.ipv4.conf.{DEVICE}.accept_local=1")
    return fd


def receive_all(conn, size):
    data = b""
    while len(data) < size:
        part = conn.recv(size - len(data))
        if not part:
            return None
        data += part
    return data


def serve_session(conn, fd):
    """Pumps packets both ways until the stand-in's session ends."""
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    while True:
        ready, _, _ = select.select([conn, fd], [], [])
        if fd in ready:
            packet = os.read(fd, 65535)
            conn.sendall(struct.pack("!H", len(packet)) + packet)
        if conn in ready:
            head = receive_all(conn, 2)
            if head is None:
                return
            packet = receive_all(conn, struct.unpack("!H", head)[0])
            if packet is None:
                return
            os.write(fd, packet)


def answer(query):
    """The answer to a DNS question: one A record with ANSWER."""
    header = query[:2] + b"\x81\x80" + query[4:6] + b"\x00\x01\x00\x00\x00\x00"
    record = b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04" + socket.inet_aton(ANSWER)
    return header + query[12:] + record


def serve_dns(server):
    while True:
        query, client = server.recvfrom(512)
        server.sendto(answer(query), client)


def main():
    port, dns_address, dns_port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    fd = open_device()
    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dns.bind((dns_address, dns_port))
    threading.Thread(target=serve_dns, args=(dns,), daemon=True).start()
    listener = socket.create_server(("127.0.0.1", port))
    print("ready", flush=True)
    while True:
        conn, _ = listener.accept()
        with conn:
            try:
                serve_session(conn, fd)
            except OSError:
                pass


if __name__ == "__main__":
    main()
