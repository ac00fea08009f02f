// A second network namespace for the real engine's routing tests, joined to the test's own by a
// veth pair (this end kClient, that end kServer, IPv4 and IPv6): Debian's v2ray with a VLESS
// inbound, a page on port 8080 of every address there that answers with the address it was asked
// from (so it tells a request through the proxy server, which comes from the page's own address,
// from a direct one, which comes from kClient), and optionally a DNS server on kServer that logs
// each question. The addresses given to start() sit on that namespace's loopback and are routed
// to it from the test's namespace.
#pragma once

#ifdef VELMORIN_REAL_ENGINE

#include "support/netns.h"
#include "support/wait.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace velmorin::test {

class ServerNamespace {
 public:
  static constexpr const char* kUuid = "0d7c2f4e-8a61-4b3e-9f25-61c0a8e4d317";
  static constexpr const char* kClient = "10.98.0.1";
  static constexpr const char* kServer = "10.98.0.2";
  static constexpr const char* kClient6 = "fd00:98::1";
  static constexpr const char* kServer6 = "fd00:98::2";
  static constexpr int kHttpPort = 8080, kVlessPort = 10443;

  /// `prefix` names the namespace (with this process's id); namespaces of that prefix whose
  /// process is gone are removed first.
  explicit ServerNamespace(const char* prefix)
      : prefix_(QString::fromLatin1(prefix)), name_(prefix_ + QString::number(getpid())) {}

  /// `targets`: addresses of the page (IPv4 or IPv6); `hosts`: names the proxy server looks up
  /// as given; `dns`: names the DNS server answers, each with an IPv4 and an IPv6 address.
  QString start(const QStringList& targets, const QMap<QString, QString>& hosts = {},
                const QMap<QString, QPair<QString, QString>>& dns = {}) {
    using netns::sh;
    if (!dir_.isValid()) return QStringLiteral("no temporary folder");
    netns::removeStaleNamespaces(prefix_.toLatin1());
    const QString ns = name_;
    QStringList setup = {
        QStringLiteral("ip link set lo up"),
        QStringLiteral("ip netns add %1").arg(ns),
        QStringLiteral("ip link add va0 type veth peer name vb0 netns %1").arg(ns),
        QStringLiteral("ip addr add %1/24 dev va0 && ip -6 addr add %2/64 dev va0 nodad && "
                       "ip link set va0 up")
            .arg(QLatin1String(kClient), QLatin1String(kClient6)),
        QStringLiteral("ip -n %1 link set lo up").arg(ns),
        QStringLiteral("ip -n %1 addr add %2/24 dev vb0 && ip -n %1 -6 addr add %3/64 dev vb0 "
                       "nodad && ip -n %1 link set vb0 up")
            .arg(ns, QLatin1String(kServer), QLatin1String(kServer6)),
    };
    for (const QString& target : targets) {
      const bool six = target.contains(QLatin1Char(':'));
      setup << QStringLiteral("ip route add %1/%2 via %3")
                   .arg(target, six ? QStringLiteral("128") : QStringLiteral("32"),
                        QLatin1String(six ? kServer6 : kServer))
            << QStringLiteral("ip -n %1 addr add %2/%3 dev lo")
                   .arg(ns, target, six ? QStringLiteral("128") : QStringLiteral("32"));
    }
    for (const QString& command : setup) {
      QByteArray out;
      if (sh(command, &out) != 0) return command + QStringLiteral(": ") + QString::fromUtf8(out);
    }
    QStringList hostList;
    for (auto it = hosts.begin(); it != hosts.end(); ++it)
      hostList << QStringLiteral("\"%1\": \"%2\"").arg(it.key(), it.value());
    QFile config(dir_.filePath(QStringLiteral("v2ray.json")));
    config.open(QIODevice::WriteOnly);
    config.write(QStringLiteral(R"({
      "log": {"loglevel": "warning"},
      "dns": {"hosts": {%4}, "servers": ["localhost"]},
      "inbounds": [{"listen": "%1", "port": %2, "protocol": "vless",
                    "settings": {"clients": [{"id": "%3"}], "decryption": "none"}}],
      "outbounds": [{"protocol": "freedom", "settings": {"domainStrategy": "UseIP"}}]
    })")
                     .arg(QLatin1String(kServer))
                     .arg(kVlessPort)
                     .arg(QLatin1String(kUuid), hostList.join(QStringLiteral(", ")))
                     .toUtf8());
    config.close();
    const QString page = QStringLiteral(
                             "import http.server as h, socket\n"
                             "class P(h.BaseHTTPRequestHandler):\n"
                             "  def do_GET(self):\n"
                             "    b = self.client_address[0].removeprefix('::ffff:').encode()\n"
                             "    self.send_response(200); self.send_header('Content-Length', "
                             "str(len(b))); self.end_headers(); self.wfile.write(b)\n"
                             "  def log_message(self, *a): pass\n"
                             "class S(h.ThreadingHTTPServer): address_family = socket.AF_INET6\n"
                             "S(('::', %1), P).serve_forever()\n")
                             .arg(kHttpPort);
    startIn(v2ray_, QStringLiteral("v2ray"), {QStringLiteral("-config"), config.fileName()});
    startIn(page_, QStringLiteral("python3"), {QStringLiteral("-c"), page});
    if (!dns.isEmpty()) {
      QStringList table;
      for (auto it = dns.begin(); it != dns.end(); ++it)
        table << QStringLiteral("'%1': ('%2', '%3')")
                     .arg(it.key(), it.value().first, it.value().second);
      startIn(dns_, QStringLiteral("python3"),
              {QStringLiteral("-c"), dnsServer(table.join(QStringLiteral(", ")))});
    }
    const bool listening = test::waitUntil([&] {
      const QByteArray sockets = netns::output(QStringLiteral("ip netns exec %1 ss -lntu").arg(ns));
      return sockets.contains(QByteArray(kServer) + ':' + QByteArray::number(kVlessPort)) &&
             sockets.contains(":" + QByteArray::number(kHttpPort)) &&
             (dns.isEmpty() || sockets.contains(QByteArray(kServer) + ":53"));
    });
    return listening ? QString()
                     : QStringLiteral("the servers did not come up: ") +
                           QString::fromUtf8(v2ray_.readAll() + page_.readAll() + dns_.readAll());
  }

  ~ServerNamespace() {
    for (QProcess* p : {&v2ray_, &page_, &dns_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(3000);
    }
    netns::sh(QStringLiteral("ip netns del %1 2>/dev/null").arg(name_));
  }

  QString vlessLink() const {
    return QStringLiteral("vless://%1@%2:%3?security=none&type=tcp#V")
        .arg(QLatin1String(kUuid), QLatin1String(kServer))
        .arg(kVlessPort);
  }

  /// The DNS server's questions so far, one "<name> <type>" line each (type 1 A, 28 AAAA).
  QByteArray dnsQuestions() const {
    QFile log(dir_.filePath(QStringLiteral("dns.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
  }
  /// The same questions with where they came: "<name> <type> <address asked>" each.
  QByteArray dnsQuestionsByAddress() const {
    QFile log(dir_.filePath(QStringLiteral("dns-by-address.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
  }
  /// Before start(): the DNS server answers on `address` (one of the targets) too.
  void alsoServeDnsOn(const QString& address) { dnsAddresses_ << address; }

 private:
  /// A DNS server on kServer:53 (UDP, and the addresses of alsoServeDnsOn) that answers the
  /// names of `table` and logs each question.
  QString dnsServer(const QString& table) const {
    return QStringLiteral(
               "import select, socket, struct\n"
               "table = {%1}\n"
               "log = open('%2', 'a', buffering=1)\n"
               "where = open('%2'[:-4] + '-by-address.log', 'a', buffering=1)\n"
               "sockets = []\n"
               "for a in ['%3'] + [%4]:\n"
               "  s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind((a, 53))\n"
               "  sockets.append(s)\n"
               "while True:\n"
               "  s = select.select(sockets, [], [])[0][0]\n"
               "  data, peer = s.recvfrom(4096)\n"
               "  i, labels = 12, []\n"
               "  while data[i]: labels.append(data[i+1:i+1+data[i]].decode()); i += "
               "1 + data[i]\n"
               "  qtype = struct.unpack('>H', data[i+1:i+3])[0]; end = i + 5\n"
               "  name = '.'.join(labels).lower(); log.write('%s %d\\n' % (name, qtype))\n"
               "  where.write('%s %d %s\\n' % (name, qtype, s.getsockname()[0]))\n"
               "  v4, v6 = table.get(name, (None, None)); answer = b''\n"
               "  if qtype == 1 and v4: answer = b'\\xc0\\x0c' + struct.pack('>HHIH', 1, 1, 60, "
               "4) + socket.inet_pton(socket.AF_INET, v4)\n"
               "  if qtype == 28 and v6: answer = b'\\xc0\\x0c' + struct.pack('>HHIH', 28, 1, "
               "60, 16) + socket.inet_pton(socket.AF_INET6, v6)\n"
               "  flags = 0x8180 | (0 if name in table else 3)\n"
               "  s.sendto(struct.pack('>HHHHHH', struct.unpack('>H', data[:2])[0], flags, 1, "
               "1 if answer else 0, 0, 0) + data[12:end] + answer, peer)\n")
        .arg(table, dir_.filePath(QStringLiteral("dns.log")), QLatin1String(kServer),
             dnsAddresses_.isEmpty()
                 ? QString()
                 : QLatin1Char('\'') + dnsAddresses_.join(QStringLiteral("', '")) +
                       QLatin1Char('\''));
  }

  void startIn(QProcess& process, const QString& program, const QStringList& arguments) {
    netns::startIn(process, name_, program, arguments);
  }

  QString prefix_;
  QString name_;
  QTemporaryDir dir_;
  QProcess v2ray_, page_, dns_;
  QStringList dnsAddresses_;
};

}  // namespace velmorin::test

#endif  // VELMORIN_REAL_ENGINE
