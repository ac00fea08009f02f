// A loopback port that nothing listens on, for a server another part starts afterwards.
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

#include <random>
#include <set>

namespace velmorin::testing {

/// A port free on 127.0.0.1 for TCP and UDP alike, taken below the kernel's ephemeral range: an
/// outgoing connection of any process may take an ephemeral port as its own between this probe
/// and the server's start, which then fails with "address already in use" (seen on a loaded
/// machine running two suites at once).
/// A port is handed out once per process: a caller may not listen on it yet when the next asks.
inline quint16 freePort() {
  static std::mt19937 random{std::random_device{}()};
  static std::set<quint16> given;
  int ephemeralStart = 32768;
  if (QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
      range.open(QIODevice::ReadOnly)) {
    ephemeralStart = range.readAll().simplified().split(' ').value(0).toInt();
  }
  constexpr int kFirst = 10000;
  if (ephemeralStart - 1 > kFirst) {
    std::uniform_int_distribution<int> pick(kFirst, ephemeralStart - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
      const auto port = static_cast<quint16>(pick(random));
      if (given.contains(port)) continue;
      QTcpServer tcp;
      QUdpSocket udp;
      if (tcp.listen(QHostAddress::LocalHost, port) && udp.bind(QHostAddress::LocalHost, port)) {
        given.insert(port);
        return port;
      }
    }
  }
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

}  // namespace velmorin::testing
