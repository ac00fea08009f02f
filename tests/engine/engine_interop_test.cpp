// The real engine against independent servers (Debian's v2ray as a server, trojan,
// shadowsocks-libev with obfs-server and ss-v2ray-plugin, OpenSSH, wireguard-go), each configured
// here from its own documentation, in a network namespace of their own. Every row is a share link
// read by the client's link reader; one engine run carries all of them at once (a route rule per
// row's target address), so the matrix costs one start. Per row: a page over TCP (its body names
// the address asked) and a DNS query over SOCKS5 UDP; then the wrong password, UUID, certificate
// and key of each family with the reason the user reads; then some rows the user's way, through
// the options record and the configuration builder, their DNS through the remote DNS server.
#ifdef VELMORIN_REAL_ENGINE

#include "features/config/data/dynamic_config_service.h"
#include "features/config/data/share_link_reader.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/connection/engine_connection.h"
#include "support/engine_library.h"
#include "support/netns.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUrl>
#include <QtEndian>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using Json = nlohmann::ordered_json;
using test::netns::haveCommand;
using test::netns::insideOwnNamespace;
using test::netns::output;
using test::netns::runInOwnNamespace;
using test::netns::sh;

// Both /24 and /64 prefixes are added to these ends by Servers::start. The engine runs on this
// side, so the targets' network stays out of its reach except through a server.
constexpr char kClient[] = "10.97.0.1";  // the test's end of the veth pair
constexpr char kServer[] = "10.97.0.2";  // the servers' end
// Row n's page and DNS server listen on 10.103.0.n, which only the servers' namespace reaches.
constexpr char kTargetNet[] = "10.103.0.";
// IPv6: the veth pair's ends, and row n's target fd97:103::n (rows on IPv6 only).
constexpr char kClient6[] = "fd97::1";
constexpr char kServer6[] = "fd97::2";
constexpr char kTargetNet6[] = "fd97:103::";
constexpr char kName[] = "proxy.test";  // the name on the servers' certificate
// v2rayLink compares its id argument with this constant by address, so code that wants the right
// user must pass kUuid itself and not a copy of its text.
constexpr char kUuid[] = "3b0f7c1e-52a4-4d8e-9c61-7f2e4a9d0b35";
constexpr char kWrongUuid[] = "9e8d7c6b-5a49-4382-a1b0-c9d8e7f6a5b4";
constexpr char kInteropPassword[] = "interop-password";
// The page port and the DNS port are also written as plain numbers in the Python text of
// targetsScript; a change of kPagePort has to be made there too.
constexpr int kInteropMixedPort = 12380, kPagePort = 8080, kSshPort = 22, kWireguardPort = 51820;
// Hexadecimal, because it goes into the Python script as the last four bytes of the DNS answer and
// checkRows compares the tail of the answer with it: 7f is 127 and 07 is 7.
constexpr char kAnswer[] = "7f000007";  // the A record every query gets: 127.0.0.7

// Answers an empty string when the tests can run, else the first obstacle found. The fixture keeps
// the result for the whole suite and skips with it as the message.
QString unavailable() {
  if (geteuid() != 0) return QStringLiteral("the interop tests need root (network namespaces)");
  for (const char* tool :
       {"unshare", "ip", "v2ray", "trojan", "ss-server", "obfs-server", "ss-v2ray-plugin",
        "obfs-local", "wireguard-go", "wg", "ssh-keygen", "openssl", "python3"}) {
    if (!haveCommand(tool))
      return QStringLiteral("the command %1 is missing").arg(QLatin1String(tool));
  }
  // Asked by full path and not through haveCommand, as sshd is later started by this same path and
  // its folder is often not in PATH.
  if (access("/usr/sbin/sshd", X_OK) != 0) return QStringLiteral("sshd is missing");
  return {};
}

// The URL-safe alphabet without padding has no plus, slash or equals sign, so the result can stand
// in the user part of an ss link or be the body of a vmess link with no further escaping.
QString base64(const QByteArray& text) {
  return QString::fromLatin1(
      text.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
// Percent-encodes whatever is not an unreserved character. Plugin options and keys need it: their
// semicolons, equals signs, slashes and line breaks would otherwise be read as parts of the link.
QString escaped(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

/// The servers' namespace: the servers, the pages and DNS servers of the rows' targets.
class Servers {
 public:
  // Answers an empty string on success, else the command that failed with its output. After a
  // failure the namespace may be half built; the destructor clears it up. The servers of the rows
  // are not started here: the caller does that with startIn, then waits with listening().
  QString start(int targets) {
    if (!dir_.isValid()) return QStringLiteral("no temporary folder");
    test::netns::removeStaleNamespaces("velmorin-interop-");
    const QString ns = name_;
    // The order counts: the namespace must exist before the veth peer is put into it, and both
    // ends before they get addresses. The nodad flag skips duplicate address detection, which
    // would keep a new IPv6 address unusable for a moment and make an early bind fail.
    const QStringList setup = {
        QStringLiteral("ip link set lo up"),
        QStringLiteral("ip netns add %1").arg(ns),
        QStringLiteral("ip link add vi0 type veth peer name vj0 netns %1").arg(ns),
        QStringLiteral("ip addr add %1/24 dev vi0 && ip link set vi0 up")
            .arg(QLatin1String(kClient)),
        QStringLiteral("ip -n %1 addr add %2/24 dev vj0 && ip -n %1 link set vj0 up")
            .arg(ns, QLatin1String(kServer)),
        // Every address of 10.103.0.0/24 is the servers' namespace's own.
        QStringLiteral("ip -n %1 link set lo up && ip -n %1 route add local %2/24 dev lo")
            .arg(ns, QLatin1String(kTargetNet) + QLatin1Char('0')),
        QStringLiteral("ip addr add %1/64 dev vi0 nodad").arg(QLatin1String(kClient6)),
        QStringLiteral("ip -n %1 addr add %2/64 dev vj0 nodad").arg(ns, QLatin1String(kServer6)),
        // Two certificates for the same name: one the engine trusts, one it does not.
        certificateCommand(QStringLiteral("trusted")),
        certificateCommand(QStringLiteral("untrusted")),
    };
    // Stops at the first failure, since later commands build on the earlier ones.
    for (const QString& command : setup) {
      QByteArray out;
      if (sh(command, &out) != 0) return command + QStringLiteral(": ") + QString::fromUtf8(out);
    }
    // IPv4 targets are covered by the one local route above, but the IPv6 ones are added singly.
    // The number is written in base 16, as InteropRow::address and the Python script do: target 18
    // ends in ::12.
    for (int n = 1; n <= targets; ++n) {
      QByteArray out;
      const QString command = QStringLiteral("ip -n %1 addr add %2%3/128 dev lo nodad")
                                  .arg(ns, QLatin1String(kTargetNet6))
                                  .arg(n, 0, 16);
      if (sh(command, &out) != 0) return command + QStringLiteral(": ") + QString::fromUtf8(out);
    }
    // Returns before the script has bound its sockets; the test waits for the first and the last
    // of them through listening().
    startIn(QStringLiteral("python3"), {QStringLiteral("-c"), targetsScript(targets)});
    return {};
  }

  // The processes go first, because one that lived on would keep the namespace alive after its
  // name is deleted. A server gets three seconds to end on SIGTERM and is then killed.
  ~Servers() {
    for (auto& p : processes_) {
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(3000);
    }
    // Errors are dropped, as start() may have failed before the namespace was made. Its end of the
    // veth pair goes with the namespace, and that takes the other end away too.
    sh(QStringLiteral("ip netns del %1 2>/dev/null").arg(name_));
  }

  // Valid from construction on, before start(): the folder is made with the object. The test
  // relies on this when it writes SSH keys and puts certificate paths into server options while it
  // still collects rows.
  QString path(const QString& name) const { return dir_.filePath(name); }
  // Only a path: the file itself is made by start(), so it must not be read before that.
  QString certificate(bool trusted = true) const {
    return path(trusted ? QStringLiteral("trusted.crt") : QStringLiteral("untrusted.crt"));
  }
  QString key(bool trusted = true) const {
    return path(trusted ? QStringLiteral("trusted.key") : QStringLiteral("untrusted.key"));
  }

  /// Runs `program` in the namespace for as long as the test runs.
  QProcess& startIn(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment = {}) {
    // Held by pointer so that the reference returned here stays good when the vector grows.
    auto& process = processes_.emplace_back(std::make_unique<QProcess>());
    // Servers differ in which stream they log to; merged, both reach logs().
    process->setProcessChannelMode(QProcess::MergedChannels);
    // An empty environment means the test's own is inherited. One that is passed replaces it
    // whole, so it has to be built from the system environment to keep PATH.
    if (!environment.isEmpty()) process->setProcessEnvironment(environment);
    // Runs in the child before exec, and the setting outlives exec: when the thread that started
    // the server ends, even by a crash, the kernel sends the server SIGTERM and no server is left
    // behind.
    process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->start(
        QStringLiteral("ip"),
        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), name_, program} + arguments);
    // Says no more than that the ip command has started. The program behind it may still be
    // reading its configuration or fail soon after, which is why readiness is judged by its
    // sockets.
    process->waitForStarted();
    return *process;
  }
  /// Writes `text` to the file `name` in the servers' folder and answers its path.
  QString write(const QString& name, const QByteArray& text) const {
    QFile file(path(name));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return file.fileName();
  }
  /// Whether every one of `sockets` ("tcp 10.97.0.2:443", "udp ...") is listening.
  bool listening(const QStringList& sockets) const {
    // Polls until the whole list is found in one listing, so a server that is slow to bind is
    // waited for, and answers false when the wait runs out.
    return test::waitUntil([&] {
      const QByteArray listed = output(QStringLiteral("ip netns exec %1 ss -lntuH").arg(name_));
      for (const QString& socket : sockets) {
        const QStringList parts = socket.split(QLatin1Char(' '));
        bool found = false;
        for (const QByteArray& line : listed.split('\n')) {
          const QList<QByteArray> fields = line.simplified().split(' ');
          if (fields.size() >= 5 && fields[0] == parts[0].toLatin1() &&
              fields[4] == parts[1].toLatin1())
            found = true;
        }
        if (!found) return false;
      }
      return true;
    });
  }
  // Reading empties the buffers, so a second call gives just what was written since the first.
  QByteArray logs() {
    QByteArray all;
    for (auto& p : processes_) all += p->readAll();
    return all;
  }
  // The process ID keeps two runs at the same time apart. Public because the test puts it into ip
  // netns exec commands of its own.
  const QString name_ = QStringLiteral("velmorin-interop-%1").arg(getpid());

 private:
  QString certificateCommand(const QString& name) const {
    // Self-signed, so the same file serves as the server's certificate and as the root the engine
    // is told to trust. Both certificates carry the same name; a failure with the second one can
    // therefore come from trust alone and not from the name.
    return QStringLiteral(
               "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
               "-keyout %1.key -out %1.crt -days 2 -subj /CN=%2 -addext subjectAltName=DNS:%2 "
               "2>&1")
        .arg(path(name), QLatin1String(kName));
  }
  /// The rows' targets: on 10.103.0.1 to .n a page on port 8080 whose body names the address
  /// asked, and a DNS server (UDP, and TCP with its length prefix) that answers 127.0.0.7.
  static QString targetsScript(int targets) {
    // The arguments fill the lowest numbers first: %1 the IPv4 prefix, %2 the count, %3 the
    // answer's address, %4 the IPv6 prefix; Python's own %d and %x have no digit and stay. A DNS
    // reply keeps the query's ID and question and appends the same A record, whatever was asked.
    // UDP servers are bound one per address so that a reply leaves from the address asked; for TCP
    // over IPv4 the connection keeps it, so one wildcard socket is enough.
    return QStringLiteral(
               "import socket, socketserver, struct, threading, http.server as h\n"
               "class P(h.BaseHTTPRequestHandler):\n"
               "  def do_GET(self):\n"
               "    b = ('interop page ' + self.connection.getsockname()[0]).encode()\n"
               "    self.send_response(200); self.send_header('Content-Length', str(len(b)))\n"
               "    self.end_headers(); self.wfile.write(b)\n"
               "  def log_message(self, *a): pass\n"
               "def answer(q):\n"
               "  return q[:2] + b'\\x81\\x80\\x00\\x01\\x00\\x01\\x00\\x00\\x00\\x00' + q[12:] + "
               "bytes.fromhex('c00c000100010000003c0004%3')\n"
               "class U(socketserver.BaseRequestHandler):\n"
               "  def handle(self):\n"
               "    data, sock = self.request\n"
               "    if len(data) >= 12: sock.sendto(answer(data), self.client_address)\n"
               "class T(socketserver.BaseRequestHandler):\n"
               "  def handle(self):\n"
               "    while True:\n"
               "      n = self.request.recv(2, socket.MSG_WAITALL)\n"
               "      if len(n) < 2: return\n"
               "      q = self.request.recv(struct.unpack('!H', n)[0], socket.MSG_WAITALL)\n"
               "      a = answer(q)\n"
               "      self.request.sendall(struct.pack('!H', len(a)) + a)\n"
               "class P6(h.ThreadingHTTPServer): address_family = socket.AF_INET6\n"
               "class T6(socketserver.ThreadingTCPServer): address_family = socket.AF_INET6\n"
               "class U6(socketserver.ThreadingUDPServer): address_family = socket.AF_INET6\n"
               "servers = [h.ThreadingHTTPServer(('0.0.0.0', 8080), P),\n"
               "           socketserver.ThreadingTCPServer(('0.0.0.0', 53), T)]\n"
               "servers += [socketserver.ThreadingUDPServer(('%1%d' % n, 53), U)\n"
               "            for n in range(1, %2 + 1)]\n"
               "servers += [P6(('%4%x' % n, 8080), P) for n in range(1, %2 + 1)]\n"
               "servers += [T6(('%4%x' % n, 53), T) for n in range(1, %2 + 1)]\n"
               "servers += [U6(('%4%x' % n, 53), U) for n in range(1, %2 + 1)]\n"
               "for s in servers: threading.Thread(target=s.serve_forever, daemon=True).start()\n"
               "print('targets up', flush=True)\n"
               "threading.Event().wait()\n")
        .arg(QLatin1String(kTargetNet))
        .arg(targets)
        .arg(QLatin1String(kAnswer), QLatin1String(kTargetNet6));
  }

  // Declared before the processes and so destroyed after them: the files outlive the servers that
  // use them.
  QTemporaryDir dir_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

/// One row of the matrix: a share link, and what its server should do with it.
struct InteropRow {
  QString name;
  QString link;
  // Compared as a whole string in checkReasons, so a change of the engine's wording has to be made
  // here as well. It also decides the check: rows with a reason go into the URL test and are left
  // out of the page and DNS checks.
  QString reason;     // empty: TCP and UDP work; else the reason its URL test gives
  bool udp = true;    // whether its UDP is checked
  // Until configFor numbers the rows this is 0, and tag(), address() and urlHost() are of no use.
  // As it is one byte of an IPv4 address, the rows and the extra target of the URL test together
  // must fit into that byte.
  int target = 0;     // the last byte of its target address, set when the run is made
  bool ipv6 = false;  // the server and the target are reached over IPv6
  int pages = 1;      // how many pages its TCP check fetches (each a connection of its own)
  QString tag() const { return QStringLiteral("row%1").arg(target); }
  QString address() const {
    return QLatin1String(ipv6 ? kTargetNet6 : kTargetNet) + QString::number(target, ipv6 ? 16 : 10);
  }
  /// The address as a URL's host.
  QString urlHost() const { return ipv6 ? '[' + address() + ']' : address(); }
};

/// A SOCKS5 UDP association of the mixed port, made and used without blocking.
struct SocksQuery {
  // The steps run in this order; failed is reached when the proxy refuses the greeting or the
  // association. A connection that breaks changes no step, so such a query ends by the caller's
  // time limit.
  enum class Step { greeting, associating, asked, answered, failed };
  SocksQuery(quint16 mixedPort, QHostAddress target, quint16 targetPort = 53)
      : target(std::move(target)), port(targetPort) {
    // The handlers hold this object's address, so it must stay where it was made; checkRows keeps
    // it behind a unique_ptr for that. The greeting is SOCKS version 5 with one method on offer,
    // no authentication.
    QObject::connect(&control, &QTcpSocket::connected,
                     [this] { control.write(QByteArray::fromHex("050100")); });
    QObject::connect(&control, &QTcpSocket::readyRead, [this] { onControl(); });
    QObject::connect(&client, &QUdpSocket::readyRead, [this] {
      while (client.hasPendingDatagrams()) {
        // A SOCKS5 UDP header is 4 bytes, the address and 2 bytes of port: 4 + 4 + 2 = 10 for
        // IPv4, 4 + 16 + 2 = 22 for IPv6, told apart by the address type in byte 3. A datagram
        // shorter than its header leaves nothing and is ignored.
        const QByteArray datagram = client.receiveDatagram().data();
        // The header before the message: 4 bytes, the address (IPv4 or IPv6), the port.
        const QByteArray data = datagram.mid(datagram.size() > 3 && datagram[3] == 4 ? 22 : 10);
        // The ID given to the query in onControl; the two must be changed together.
        if (data.left(2) == QByteArray::fromHex("abcd")) {
          answer = data;
          step = Step::answered;
          elapsed = timer.elapsed();
        }
      }
    });
    client.bind(QHostAddress::LocalHost, 0);
    // Started before the connection, so the time covers the SOCKS handshake as well as the query.
    timer.start();
    control.connectToHost(QHostAddress::LocalHost, mixedPort);
  }
  void onControl() {
    // TCP may deliver a reply in pieces or two at once, so the bytes are gathered and a step is
    // taken when its reply is complete. The two checks follow each other without an else for this
    // reason: what is left after the greeting may already be the next reply.
    buffer += control.readAll();
    if (step == Step::greeting && buffer.size() >= 2) {
      if (buffer.left(2) != QByteArray::fromHex("0500")) return void(step = Step::failed);
      buffer.remove(0, 2);
      step = Step::associating;
      // Asks for a UDP association and gives zeros as the client's address and port, which in
      // SOCKS5 means they are not stated in advance.
      control.write(QByteArray::fromHex("05030001000000000000"));
    }
    // Ten bytes are the length of a reply with an IPv4 address: 4 of header, 4 of address, 2 of
    // port. That holds here because the mixed port listens on the IPv4 loopback address.
    if (step == Step::associating && buffer.size() >= 10) {
      if (buffer.left(2) != QByteArray::fromHex("0500")) return void(step = Step::failed);
      const QHostAddress relay(qFromBigEndian<quint32>(buffer.constData() + 4));
      const quint16 relayPort = qFromBigEndian<quint16>(buffer.constData() + 8);
      QByteArray datagram = QByteArray::fromHex("000000");  // reserved, fragment 0
      if (target.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR ip = target.toIPv6Address();
        datagram += char(4) + QByteArray(reinterpret_cast<const char*>(ip.c), 16);
      } else {
        // Qt gives the address in host byte order, while the header needs network order; the port
        // below is turned in the same way.
        const quint32 ip = qToBigEndian(target.toIPv4Address());
        datagram += char(1) + QByteArray(reinterpret_cast<const char*>(&ip), 4);
      }
      const quint16 wirePort = qToBigEndian(port);
      datagram += QByteArray(reinterpret_cast<const char*>(&wirePort), 2);
      datagram +=
          QByteArray::fromHex("abcd01000001000000000000076578616d706c6504746573740000010001");
      // Sent once and not repeated: a lost datagram leaves the step at asked until the caller's
      // wait runs out.
      client.writeDatagram(datagram, relay, relayPort);
      step = Step::asked;
    }
  }
  QHostAddress target;
  quint16 port;
  // Has to stay open as long as answers are expected: a SOCKS5 association ends with the TCP
  // connection that asked for it.
  QTcpSocket control;
  QUdpSocket client;
  QByteArray buffer, answer;
  Step step = Step::greeting;
  QElapsedTimer timer;
  // Stays at -1 when no answer came, which checkRows prints as a failure.
  qint64 elapsed = -1;
};

// Fixture that turns rows into one engine run. openTrusting loads the engine, configFor numbers
// the rows and writes the configuration, and after connect() the checks take over: checkRows for
// the rows without a reason, checkReasons for the others. The checks use the row numbers, so
// configFor has to come first.
class InteropEngine : public ::testing::Test, public test::EngineConnection {
 protected:
  static void SetUpTestSuite() { skipReason = unavailable(); }

  void SetUp() override {
    if (!skipReason.isEmpty()) GTEST_SKIP() << skipReason.toStdString();
    if (!insideOwnNamespace()) return;  // the test body hands over to a copy that is
  }
  // Runs as well when an assertion has left the test body early, with the engine perhaps still
  // connected.
  void TearDown() override { closeEngine(); }

  /// Opens the engine, once the servers' certificate is where the engine looks for its roots.
  void openTrusting(const QString& certificate) {
    // Set before the library (and with it the Go runtime, which copies the environment) loads.
    qputenv("SSL_CERT_FILE", certificate.toUtf8());
    // Must follow the line that sets the environment variable; with the library loaded first, the
    // servers' certificate would be unknown to it and the TLS rows would fail.
    openEngine(testing::shippedEnginePath());
    options.region = QStringLiteral("other");
    options.logLevel = LogLevel::info;
    options.blockAds = false;
    options.bypassLan = false;
    options.mixedPort = kInteropMixedPort;
    options.localDnsPort = 16452;
    buildRepository(std::make_shared<ConnectionPlatformSourceImpl>());
  }

  /// The engine's configuration for the rows: each row's outbound as the link reader makes it,
  /// a route rule that sends the row's target address to it, and the URL-test group "wrong"
  /// over the rows that should fail.
  QString configFor(std::vector<InteropRow>& rows) {
    Json outbounds = Json::array();
    Json rules = Json::array();
    Json wrong = Json::array();
    for (size_t i = 0; i < rows.size(); ++i) {
      InteropRow& row = rows[i];
      // Numbered from 1 by position, and before the link is parsed, because the tag given to the
      // outbound contains the number. The first row becomes row1 with target .1.
      row.target = int(i) + 1;
      const auto outbound = parseUrlToOutbound(row.link, row.tag());
      EXPECT_TRUE(outbound) << row.name.toStdString() << ": the link was not read";
      // An unread link keeps its number but gets neither outbound nor rule, so the other rows keep
      // their addresses and are still checked.
      if (!outbound) continue;
      outbounds.push_back(Json::parse(*outbound));
      // The target address is what selects the server: a request for .3 matches the rule of row 3
      // and leaves through row3. A prefix of full length keeps the rules from overlapping.
      rules.push_back(
          {{"ip_cidr", Json::array({(row.address() + (row.ipv6 ? "/128" : "/32")).toStdString()})},
           {"outbound", row.tag().toStdString()}});
      if (!row.reason.isEmpty()) wrong.push_back(row.tag().toStdString());
    }
    // Left out when no row should fail, as the group would have no members. The test URL uses the
    // address after the last row's, so no rule is tied to it; with 65 rows that is .66. The long
    // interval keeps repeated tests out of the run.
    if (!wrong.empty()) {
      outbounds.push_back({{"type", "urltest"},
                           {"tag", "wrong"},
                           {"outbounds", wrong},
                           {"url", QStringLiteral("http://%1%2:%3/generate_204")
                                       .arg(QLatin1String(kTargetNet))
                                       .arg(rows.size() + 1)
                                       .arg(kPagePort)
                                       .toStdString()},
                           {"interval", "1h"}});
    }
    // Takes what no rule matches. The targets cannot be reached from this side, so a request that
    // misses its rule fails instead of passing by a direct way.
    outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});
    const Json config = {{"log", {{"level", "info"}, {"output", "box.log"}}},
                         {"inbounds", Json::array({{{"type", "mixed"},
                                                    {"tag", "mixed-in"},
                                                    {"listen", "127.0.0.1"},
                                                    {"listen_port", kInteropMixedPort}}})},
                         {"outbounds", outbounds},
                         {"route", {{"rules", rules}, {"final", "direct"}}}};
    // Has the JSON taken as it stands instead of being built from the options. The test sets it
    // back to false before its second half, which goes through the builder.
    options.executeConfigAsIs = true;
    return QString::fromStdString(config.dump());
  }

  /// Checks every working row's page and DNS answer, all at once; prints the timings.
  void checkRows(const std::vector<InteropRow>& rows) {
    QNetworkAccessManager manager;
    // The mixed port speaks HTTP and SOCKS5 on one number, so pages go through it as an HTTP proxy
    // while SocksQuery uses the same port for UDP.
    manager.setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), kInteropMixedPort));
    // Points into the caller's rows, which must outlive the checks; a temporary list in the call
    // does, as it lives until the call returns.
    struct Pending {
      const InteropRow* row;
      std::vector<QNetworkReply*> replies;
      std::unique_ptr<SocksQuery> query;
    };
    std::vector<Pending> pending;
    QElapsedTimer clock;
    clock.start();
    for (const InteropRow& row : rows) {
      if (!row.reason.isEmpty()) continue;
      Pending p{&row};
      for (int n = 0; n < row.pages; ++n) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://%1:%2/page").arg(row.urlHost()).arg(kPagePort)));
        // Each page a request of its own through the proxy: the engine dials once per request.
        request.setRawHeader("Connection", "close");
        // Only begins the request. The whole set runs in the event loop below, so the matrix takes
        // about as long as its slowest row and not the sum of them.
        QNetworkReply* reply = manager.get(request);
        // Counted from the common start and not from this request. A reply that does not finish
        // gets no value and prints as 0.
        QObject::connect(reply, &QNetworkReply::finished,
                         [reply, &clock] { reply->setProperty("ms", clock.elapsed()); });
        p.replies.push_back(reply);
      }
      if (row.udp)
        p.query = std::make_unique<SocksQuery>(kInteropMixedPort, QHostAddress(row.address()));
      pending.push_back(std::move(p));
    }
    (void)test::waitUntil([&] {
      // The result of the wait is not used: after a time-out the loop below still goes over the
      // rows and names those that have no answer.
      for (const Pending& p : pending) {
        for (const QNetworkReply* reply : p.replies) {
          if (!reply->isFinished()) return false;
        }
        // A refused query counts as finished, or one refusal would hold up the whole matrix until
        // the time limit.
        if (p.query && p.query->step != SocksQuery::Step::answered &&
            p.query->step != SocksQuery::Step::failed)
          return false;
      }
      return true;
    });
    std::cout << "interop matrix (" << pending.size() << " rows, all at once):\n";
    for (Pending& p : pending) {
      SCOPED_TRACE(p.row->name.toStdString());
      int good = 0;
      for (QNetworkReply* reply : p.replies) {
        // An unfinished or failed reply becomes an error text in place of the body, so the
        // comparison below fails with the cause in its message.
        const QByteArray body = reply->isFinished() && reply->error() == QNetworkReply::NoError
                                    ? reply->readAll()
                                    : "error: " + reply->errorString().toUtf8();
        // The body names the address that was reached, so a page fetched through the rule of a
        // different row is noticed too.
        EXPECT_EQ(body, ("interop page " + p.row->address()).toUtf8());
        good += body.startsWith("interop page");
      }
      if (p.query) {
        // The record's address is the end of the message, so the last four bytes are enough. A
        // query that failed has an empty answer and does not match.
        EXPECT_EQ(p.query->answer.right(4), QByteArray::fromHex(kAnswer));
      }
      std::cout << "  " << p.row->name.toStdString() << ": TCP "
                << (good == int(p.replies.size()) ? "ok " : "FAILED ");
      if (p.replies.size() > 1) std::cout << good << " of " << p.replies.size() << ", ";
      // The time of the page asked for last, standing for the row.
      std::cout << p.replies.back()->property("ms").toLongLong() << " ms";
      if (p.query)
        std::cout << ", UDP " << (p.query->elapsed >= 0 ? "ok " : "FAILED ") << p.query->elapsed
                  << " ms";
      std::cout << "\n";
    }
    std::cout << "  all rows answered within " << clock.elapsed() << " ms\n";
  }

  /// Tests the group "wrong" and checks each failing row's reason.
  void checkReasons(const std::vector<InteropRow>& rows) {
    // The listener is set up before the test is started so that no update is missed, and it lives
    // to the end of this method because it writes into this local list. Each update replaces the
    // list whole.
    QList<SingboxOutboundGroup> groups;
    auto sub =
        engine->watchGroups().listen([&](const QList<SingboxOutboundGroup>& g) { groups = g; });
    QElapsedTimer clock;
    clock.start();
    // A failure here leaves this method but not the test body, which goes on with its next check.
    ASSERT_TRUE(test::await(engine->urlTest(QStringLiteral("wrong")).run()).isRight());
    // Looks in the group "wrong" alone and answers an empty string while the row has no reason
    // yet, which is what the wait below tests for.
    const auto reasonOf = [&](const InteropRow& row) {
      for (const auto& g : groups) {
        for (const auto& item : g.items()) {
          if (g.tag() == QLatin1String("wrong") && item.tag() == row.tag())
            return item.reason().value_or(QString());
        }
      }
      return QString();
    };
    (void)test::waitUntil([&] {
      // Waits for some reason per failing row and not for the right one; a wrong text is then
      // reported by the comparison below and does not use up the time limit.
      for (const InteropRow& row : rows) {
        if (!row.reason.isEmpty() && reasonOf(row).isEmpty()) return false;
      }
      return true;
    });
    std::cout << "wrong credentials (" << clock.elapsed() << " ms for all):\n";
    for (const InteropRow& row : rows) {
      if (row.reason.isEmpty()) continue;
      EXPECT_EQ(reasonOf(row), row.reason) << row.name.toStdString();
      std::cout << "  " << row.name.toStdString() << ": " << reasonOf(row).toStdString() << "\n";
    }
  }

  // Set once per suite, before the first test; empty means the tests can run.
  static inline QString skipReason;
};

/// Debian's v2ray as the server: one inbound per row, in v2ray's own configuration format.
struct V2rayInbound {
  QString protocol;   // vmess, vless, trojan, shadowsocks
  QString transport;  // tcp, ws, http, quic, kcp
  bool tls;
  // tcp: "http" for the HTTP header disguise; kcp: its header (with a seed); quic: "aes-128-gcm"
  // for QUIC's own encryption (with a key and the header "srtp").
  QString variant = {};
};
constexpr char kSeed[] = "interop-seed";
constexpr char kQuicKey[] = "interop-key";

// The server's half of the transport. The paths, the host, the seed and the QUIC key here must be
// the same as those v2rayLink writes into the link, as neither half reads them from the other.
Json v2rayStream(const V2rayInbound& in, const Servers& servers) {
  Json stream = {{"network", in.transport.toStdString()}};
  if (in.transport == QLatin1String("ws")) stream["wsSettings"] = {{"path", "/ws"}};
  if (in.transport == QLatin1String("http"))
    stream["httpSettings"] = {{"path", "/h2"}, {"host", Json::array({kName})}};
  if (in.transport == QLatin1String("quic")) {
    stream["quicSettings"] = {{"security", "none"}, {"header", {{"type", "none"}}}};
    // A variant replaces the QUIC settings as a whole: its cipher needs a key, and the header
    // changes with it.
    if (!in.variant.isEmpty())
      stream["quicSettings"] = {{"security", in.variant.toStdString()},
                                {"key", kQuicKey},
                                {"header", {{"type", "srtp"}}}};
  }
  // The variant is used as the header type directly, so a kcp row has to name one; "none" stands
  // for no disguise.
  if (in.transport == QLatin1String("kcp"))
    stream["kcpSettings"] = {{"header", {{"type", in.variant.toStdString()}}}, {"seed", kSeed}};
  if (in.transport == QLatin1String("tcp") && in.variant == QLatin1String("http"))
    stream["tcpSettings"] = {{"header", {{"type", "http"}}}};
  // Names the trusted certificate for each TLS inbound; the row for the untrusted one overwrites
  // this entry in the finished JSON.
  if (in.tls) {
    stream["security"] = "tls";
    stream["tlsSettings"] = {
        {"certificates", Json::array({{{"certificateFile", servers.certificate().toStdString()},
                                       {"keyFile", servers.key().toStdString()}}})}};
  }
  return stream;
}

// Any protocol not named above the last line gets the shadowsocks settings. The alterId of 0
// belongs with the "aid" of 0 in the vmess link.
Json v2raySettings(const QString& protocol) {
  if (protocol == QLatin1String("vmess"))
    return {{"clients", Json::array({{{"id", kUuid}, {"alterId", 0}}})}};
  if (protocol == QLatin1String("vless"))
    return {{"clients", Json::array({{{"id", kUuid}}})}, {"decryption", "none"}};
  if (protocol == QLatin1String("trojan"))
    return {{"clients", Json::array({{{"password", kInteropPassword}}})}};
  return {{"method", "aes-256-gcm"}, {"password", kInteropPassword}, {"network", "tcp,udp"}};
}

/// The share link of a v2ray row (the link forms the client reads); `id` is the UUID, or for
/// trojan and shadowsocks the password (kUuid standing for the right one).
QString v2rayLink(const V2rayInbound& in, int port, const char* id = kUuid, const char* sni = kName,
                  const QString& fingerprint = {}) {
  const QString server = QLatin1String(kServer);
  const bool byPassword =
      in.protocol == QLatin1String("trojan") || in.protocol == QLatin1String("shadowsocks");
  // Compares pointers, not text: a caller who leaves the default gets kUuid's own address, which
  // is exchanged for the password here. A literal such as "wrong" has another address and passes
  // unchanged.
  if (byPassword && id == kUuid) id = kInteropPassword;
  if (in.protocol == QLatin1String("vmess")) {
    // The fields "type", "host" and "path" change their meaning with the transport. For vmess over
    // quic with aes-128-gcm they hold srtp, the cipher and the key; for kcp "type" is the header
    // and "path" the seed; for ws "path" is the plain path and "host" stays empty.
    Json payload = {
        {"v", "2"},
        {"ps", "interop"},
        {"add", kServer},
        {"port", std::to_string(port)},
        {"id", id},
        {"aid", "0"},
        {"scy", "auto"},
        {"net", in.transport == QLatin1String("http") ? "h2" : in.transport.toStdString()},
        {"type", in.transport == QLatin1String("quic") && !in.variant.isEmpty() ? "srtp"
                 : in.variant.isEmpty()                                         ? "none"
                                        : in.variant.toStdString()},
        {"host", in.transport == QLatin1String("http")   ? kName
                 : in.transport == QLatin1String("quic") ? in.variant.toStdString()
                                                         : ""},
        {"path", in.transport == QLatin1String("ws")                              ? "/ws"
                 : in.transport == QLatin1String("http")                          ? "/h2"
                 : in.transport == QLatin1String("kcp")                           ? kSeed
                 : in.transport == QLatin1String("quic") && !in.variant.isEmpty() ? kQuicKey
                                                                                  : ""},
        {"tls", in.tls ? "tls" : ""},
        {"sni", in.tls ? sni : ""},
        {"fp", fingerprint.toStdString()}};
    return QStringLiteral("vmess://") + base64(QByteArray::fromStdString(payload.dump()));
  }
  // The query form shared by vless and trojan. A parameter is added only where the transport, the
  // variant or TLS calls for it, so a plain tcp row has nothing but its type.
  QString query = QStringLiteral("type=%1").arg(in.transport);
  if (in.transport == QLatin1String("ws")) query += QStringLiteral("&path=%2Fws");
  if (in.transport == QLatin1String("http"))
    query += QStringLiteral("&path=%2Fh2&host=") + QLatin1String(kName);
  if (in.transport == QLatin1String("kcp"))
    query += QStringLiteral("&headerType=%1&seed=%2").arg(in.variant, QLatin1String(kSeed));
  if (in.transport == QLatin1String("tcp") && !in.variant.isEmpty())
    query += QStringLiteral("&headerType=") + in.variant;
  if (in.transport == QLatin1String("quic") && !in.variant.isEmpty())
    query += QStringLiteral("&quicSecurity=%1&key=%2&headerType=srtp")
                 .arg(in.variant, QLatin1String(kQuicKey));
  if (in.tls) query += QStringLiteral("&security=tls&sni=") + QLatin1String(sni);
  if (!fingerprint.isEmpty()) query += QStringLiteral("&fp=") + fingerprint;
  // The query is filled in last on purpose. It can contain %2F, and a later arg() would take the
  // %2 in it for a placeholder.
  if (in.protocol == QLatin1String("vless"))
    return QStringLiteral("vless://%1@%2:%3?%4#v")
        .arg(QLatin1String(id), server)
        .arg(port)
        .arg(query);
  if (in.protocol == QLatin1String("trojan"))
    return QStringLiteral("trojan://%1@%2:%3?%4#t")
        .arg(QLatin1String(id), server)
        .arg(port)
        .arg(query);
  // The cipher and the password are encoded together as the user part. The link carries no
  // transport and no TLS, which fits the one shadowsocks inbound, plain tcp.
  return QStringLiteral("ss://%1@%2:%3#s")
      .arg(base64(QByteArray("aes-256-gcm:") + id), server)
      .arg(port);
}

// Goes in two stages. Rows, server settings and the sockets to wait for are collected first, since
// the number of targets has to be known before the namespace is set up. Then the servers start,
// and the engine follows once their sockets are listening. One run checks the whole matrix; a few
// rows are then repeated one by one through the configuration builder.
TEST_F(InteropEngine, IndependentServersCarryTcpAndUdpAndGiveExactReasons) {
  if (!insideOwnNamespace()) return runInOwnNamespace();
  Servers servers;
  std::vector<InteropRow> rows;
  QStringList sockets;
  // Raised before each use, so the first server listens on 20001 and no two share a port.
  int port = 20000;

  // v2ray: every protocol on every transport it serves, with TLS and without.
  const V2rayInbound inbounds[] = {
      {"vmess", "tcp", false},
      {"vmess", "tcp", true},
      {"vmess", "ws", false},
      {"vmess", "ws", true},
      {"vmess", "http", false},
      {"vmess", "http", true},
      {"vmess", "quic", false},
      {"vless", "tcp", false},
      {"vless", "tcp", true},
      {"vless", "ws", false},
      {"vless", "ws", true},
      {"vless", "http", false},
      {"vless", "http", true},
      {"vless", "quic", false},
      {"trojan", "tcp", true},
      {"trojan", "ws", true},
      {"trojan", "http", true},
      {"shadowsocks", "tcp", false},
      // What links carry beyond the common transports.
      {"vmess", "kcp", false, "wechat-video"},
      {"vless", "kcp", true, "none"},
      {"vmess", "tcp", false, "http"},
      {"vless", "tcp", false, "http"},
      {"vmess", "quic", false, "aes-128-gcm"},
      {"vless", "quic", false, "chacha20-poly1305"},
  };
  // Collects the inbounds for a single v2ray process, one port each.
  Json v2rayInbounds = Json::array();
  for (const V2rayInbound& in : inbounds) {
    ++port;
    v2rayInbounds.push_back({{"listen", kServer},
                             {"port", port},
                             {"protocol", in.protocol.toStdString()},
                             {"settings", v2raySettings(in.protocol)},
                             {"streamSettings", v2rayStream(in, servers)}});
    const QString name =
        QStringLiteral("v2ray %1 %2%3%4")
            .arg(in.protocol, in.transport, in.tls ? QStringLiteral("+tls") : QString(),
                 in.variant.isEmpty() ? QString() : QStringLiteral(" (") + in.variant + ')');
    // True for kcp as well: both run over UDP, so listening() has to look for a udp socket and not
    // a tcp one.
    const bool quic = in.transport == QLatin1String("quic") || in.transport == QLatin1String("kcp");
    // A variant gets its working row and none of the failing ones; the plain form of its protocol
    // has those.
    if (!in.variant.isEmpty()) {
      rows.push_back({name, v2rayLink(in, port)});
      sockets
          << QStringLiteral("%1 %2:%3").arg(quic ? "udp" : "tcp", QLatin1String(kServer)).arg(port);
      continue;
    }
    rows.push_back({name, v2rayLink(in, port)});
    sockets
        << QStringLiteral("%1 %2:%3").arg(quic ? "udp" : "tcp", QLatin1String(kServer)).arg(port);
    // The wrong user of each family, and the certificate the engine does not trust.
    if (in.transport == QLatin1String("tcp") && !in.tls && in.protocol != QLatin1String("trojan")) {
      // Uses the port of the row above, so there is no further inbound and no further socket to
      // wait for. The same holds for the other failing rows of this loop.
      rows.push_back(
          {name + QStringLiteral(", wrong ") +
               (in.protocol == QLatin1String("shadowsocks") ? "password" : "UUID"),
           v2rayLink(in, port, in.protocol == QLatin1String("shadowsocks") ? "wrong" : kWrongUuid),
           QStringLiteral("the server answered, but the test request through it failed")});
    }
    // The server presents its trusted certificate, made out to proxy.test, while the link expects
    // other.test: trust is in order and the name is the one thing wrong.
    if (in.transport == QLatin1String("tcp") && in.tls) {
      rows.push_back({name + QStringLiteral(", another name"),
                      v2rayLink(in, port, kUuid, "other.test"),
                      QStringLiteral("the server's certificate is not valid for other.test")});
    }
    // Every browser's ClientHello on HTTP/2 offers "h2", which the server requires; "random"
    // picks one of the six per connection.
    if (in.transport == QLatin1String("http") && in.tls && in.protocol != QLatin1String("trojan")) {
      for (const char* fingerprint :
           {"chrome", "firefox", "safari", "ios", "android", "edge", "random"}) {
        InteropRow row{name + QStringLiteral(", fp=") + QLatin1String(fingerprint),
                       v2rayLink(in, port, kUuid, kName, QLatin1String(fingerprint))};
        // Its UDP is already covered by the row without a fingerprint. Eight pages mean eight
        // handshakes, which gives "random" several draws and not just one.
        row.udp = false;
        row.pages = 8;
        rows.push_back(row);
      }
    }
    if (in.transport == QLatin1String("tcp") && !in.tls && in.protocol == QLatin1String("vless")) {
      // The inbound stays as it is, without TLS; the link alone is made from a copy that has TLS
      // switched on.
      rows.push_back({name + QStringLiteral(", TLS asked of a plain server"),
                      v2rayLink({in.protocol, in.transport, true}, port),
                      QStringLiteral("the server closed the connection during the handshake")});
    }
  }
  // The same protocols behind the certificate the engine does not trust.
  ++port;
  {
    V2rayInbound in{"vmess", "tcp", true};
    Json inbound = {{"listen", kServer},
                    {"port", port},
                    {"protocol", "vmess"},
                    {"settings", v2raySettings(in.protocol)},
                    {"streamSettings", v2rayStream(in, servers)}};
    // Only the certificate pair is exchanged; the other settings stay those of the vmess tcp+tls
    // row, so the difference in result comes from the certificate.
    inbound["streamSettings"]["tlsSettings"]["certificates"][0] = {
        {"certificateFile", servers.certificate(false).toStdString()},
        {"keyFile", servers.key(false).toStdString()}};
    v2rayInbounds.push_back(inbound);
    rows.push_back({QStringLiteral("v2ray vmess tcp+tls, untrusted certificate"),
                    v2rayLink(in, port),
                    QStringLiteral("the server's certificate is not signed by an authority this "
                                   "device trusts")});
    sockets << QStringLiteral("tcp %1:%2").arg(QLatin1String(kServer)).arg(port);
  }

  // Over IPv6: the server, and the target it reaches.
  const auto overIpv6 = [](QString link) {
    // Swaps the host in the text of the link and adds the brackets an IPv6 host needs. It works
    // for vless, trojan and ss links; in a vmess link the host is inside the base64 text and would
    // not be found.
    return link.replace(QLatin1String(kServer),
                        QStringLiteral("[%1]").arg(QLatin1String(kServer6)));
  };
  for (const V2rayInbound& in :
       {V2rayInbound{"vless", "tcp", true}, V2rayInbound{"trojan", "ws", true}}) {
    ++port;
    v2rayInbounds.push_back({{"listen", kServer6},
                             {"port", port},
                             {"protocol", in.protocol.toStdString()},
                             {"settings", v2raySettings(in.protocol)},
                             {"streamSettings", v2rayStream(in, servers)}});
    InteropRow row{QStringLiteral("v2ray %1 %2+tls, IPv6").arg(in.protocol, in.transport),
                   overIpv6(v2rayLink(in, port))};
    row.ipv6 = true;
    rows.push_back(row);
    sockets << QStringLiteral("tcp [%1]:%2").arg(QLatin1String(kServer6)).arg(port);
  }

  // trojan, from its server example (/usr/share/doc/trojan/examples).
  const int trojanPort = ++port;
  rows.push_back({QStringLiteral("trojan tcp+tls"),
                  QStringLiteral("trojan://%1@%2:%3?sni=%4#t")
                      .arg(QLatin1String(kInteropPassword), QLatin1String(kServer))
                      .arg(trojanPort)
                      .arg(QLatin1String(kName))});
  // The TLS handshake succeeds and the password is checked after it. The server passes strangers
  // on to its remote address, where the configuration below has nothing listening, so the test
  // request fails behind a server that did answer.
  rows.push_back({QStringLiteral("trojan tcp+tls, wrong password"),
                  QStringLiteral("trojan://wrong@%1:%2?sni=%3#t")
                      .arg(QLatin1String(kServer))
                      .arg(trojanPort)
                      .arg(QLatin1String(kName)),
                  QStringLiteral("the server answered, but the test request through it failed")});
  sockets << QStringLiteral("tcp %1:%2").arg(QLatin1String(kServer)).arg(trojanPort);

  // shadowsocks-libev, plain and behind each plugin's server side (ss-server --plugin).
  struct Plugin {
    const char* name;
    const char* serverPlugin;  // empty: none
    QString serverOptions;
    QString clientPlugin;  // plugin=... of the link
    bool udp;              // the server relays UDP (ss-server -u)
  };
  // The paths can be named now although the files are made later, by start(); the plugins read
  // them when they are started after it.
  const QString certOptions = QStringLiteral(";host=%1;cert=%2;key=%3")
                                  .arg(QLatin1String(kName), servers.certificate(), servers.key());
  const Plugin plugins[] = {
      {"ss-server", "", {}, {}, true},
      {"ss-server + obfs http", "obfs-server", "obfs=http",
       "obfs-local;obfs=http;obfs-host=www.example.test", true},
      {"ss-server + obfs tls", "obfs-server", "obfs=tls",
       "obfs-local;obfs=tls;obfs-host=www.example.test", true},
      {"ss-server + v2ray-plugin ws", "ss-v2ray-plugin", "server", "v2ray-plugin", true},
      {"ss-server + v2ray-plugin ws+tls", "ss-v2ray-plugin", "server;tls" + certOptions,
       QStringLiteral("v2ray-plugin;tls;host=") + QLatin1String(kName), true},
      // QUIC mode takes the server's UDP port itself: no UDP relay beside it (DNS goes over TCP).
      {"ss-server + v2ray-plugin quic", "ss-v2ray-plugin", "server;mode=quic" + certOptions,
       QStringLiteral("v2ray-plugin;mode=quic;host=") + QLatin1String(kName), false},
  };
  struct SsServer {
    int port;
    // Points into the plugins array, which lives as long as the test body.
    const Plugin* plugin;
    bool ipv6 = false;
  };
  std::vector<SsServer> ssServers;
  for (const Plugin& plugin : plugins) {
    const int ssPort = ++port;
    ssServers.push_back({ssPort, &plugin});
    QString link =
        QStringLiteral("ss://%1@%2:%3")
            .arg(base64(QByteArray("aes-256-gcm:") + kInteropPassword), QLatin1String(kServer))
            .arg(ssPort);
    // The option list has semicolons and equals signs of its own, so it is escaped to remain one
    // value of the query.
    if (!plugin.clientPlugin.isEmpty())
      link += QStringLiteral("/?plugin=") + escaped(plugin.clientPlugin);
    // Every row's UDP check is a DNS query, which QUIC mode carries over TCP.
    rows.push_back({QString::fromLatin1(plugin.name), link + QStringLiteral("#s"), {}});
    if (*plugin.serverPlugin == 0 || QByteArray(plugin.name).endsWith("obfs http")) {
      QString wrong = link;
      // The password cannot be replaced alone, as it is encoded together with the cipher; the
      // whole encoded user part is exchanged.
      wrong.replace(base64(QByteArray("aes-256-gcm:") + kInteropPassword),
                    base64(QByteArray("aes-256-gcm:wrong")));
      rows.push_back(
          {QString::fromLatin1(plugin.name) + QStringLiteral(", wrong password"), wrong,
           QStringLiteral("the server answered, but the test request through it failed")});
    }
    if (QByteArray(plugin.name).endsWith("quic")) {
      // Not asked over TCP (its server has none), and the plugin logs nothing at its level.
      QString otherName = link;
      // The name occurs in this link just once, in the plugin's options. The address to connect to
      // stays the same, so the real server is reached and its certificate does not match.
      otherName.replace(escaped(QLatin1String(kName)), QStringLiteral("other.test"));
      rows.push_back({QString::fromLatin1(plugin.name) + QStringLiteral(", another name"),
                      otherName + QStringLiteral("#s"),
                      QStringLiteral("the test request through the plugin failed")});
    }
    if (QByteArray(plugin.name).endsWith("obfs http")) {
      // The plugin's UDP over IPv6 too.
      const int ipv6Port = ++port;
      ssServers.push_back({ipv6Port, &plugin, true});
      QString ipv6Link = link;
      // The colon before and the slash after keep the match to the port itself: ":20030/" becomes
      // ":20031/". The slash is there because this link has plugin options behind it.
      ipv6Link.replace(QStringLiteral(":%1/").arg(ssPort), QStringLiteral(":%1/").arg(ipv6Port));
      InteropRow row{QString::fromLatin1(plugin.name) + QStringLiteral(", IPv6"),
                     overIpv6(ipv6Link)};
      row.ipv6 = true;
      rows.push_back(row);
      sockets << QStringLiteral("tcp [%1]:%2").arg(QLatin1String(kServer6)).arg(ipv6Port);
    }
    // In QUIC mode the plugin holds a UDP socket, with the other plugins or none a TCP one is
    // waited for.
    sockets << QStringLiteral("%1 %2:%3")
                   .arg(plugin.serverOptions.contains(QStringLiteral("quic")) ? "udp" : "tcp",
                        QLatin1String(kServer))
                   .arg(ssPort);
  }

  // OpenSSH: a key made for the run (and one it does not know), its host key checked.
  for (const char* key : {"host", "client", "stranger"}) {
    // Runs before start(), which is possible because the folder already exists. Each name gives a
    // private key and a public one ending in .pub.
    ASSERT_EQ(sh(QStringLiteral("ssh-keygen -q -t ed25519 -N '' -f %1")
                     .arg(servers.path(QLatin1String(key)))),
              0);
  }
  const auto keyText = [&](const char* file) {
    // Serves private and public key files alike: the last line break is trimmed, and those inside
    // a private key are escaped so that the file fits into one query value.
    QFile f(servers.path(QLatin1String(file)));
    f.open(QIODevice::ReadOnly);
    return escaped(QString::fromLatin1(f.readAll().trimmed()));
  };
  const auto sshLink = [&](const char* client, const char* host) {
    return QStringLiteral("ssh://root@%1:%2?private_key=%3&host_key=%4#S")
        .arg(QLatin1String(kServer), QString::number(kSshPort), keyText(client), keyText(host));
  };
  rows.push_back({QStringLiteral("OpenSSH"), sshLink("client", "host.pub")});
  rows.push_back({QStringLiteral("OpenSSH, a key it does not know"),
                  sshLink("stranger", "host.pub"), QStringLiteral("the server refused the login")});
  // The login key is the right one here; the link expects the public key of "stranger" as the host
  // key, which the server does not have.
  rows.push_back({QStringLiteral("OpenSSH, another host key"), sshLink("client", "stranger.pub"),
                  QStringLiteral("the server's host key is not one of host_key")});
  sockets << QStringLiteral("tcp %1:%2").arg(QLatin1String(kServer)).arg(kSshPort);

  // wireguard-go, configured with wg (wg(8)).
  const QByteArray serverKey = output(QStringLiteral("wg genkey")).trimmed();
  const QByteArray clientKey = output(QStringLiteral("wg genkey")).trimmed();
  const auto publicKey = [](const QByteArray& key) {
    return output(QStringLiteral("echo %1 | wg pubkey").arg(QString::fromLatin1(key))).trimmed();
  };
  // The private key stands in the user part and is escaped, as WireGuard's base64 has plus, slash
  // and equals signs. The tunnel address must be the one the server allows for this peer in the wg
  // command below.
  const auto wireguardLink = [&](const QByteArray& own) {
    return QStringLiteral("wg://%1@%2:%3?public_key=%4&address=10.201.0.2/32&mtu=1380#W")
        .arg(escaped(QString::fromLatin1(own)), QLatin1String(kServer),
             QString::number(kWireguardPort), escaped(QString::fromLatin1(publicKey(serverKey))));
  };
  rows.push_back({QStringLiteral("wireguard-go"), wireguardLink(clientKey)});
  // A fresh key that is not given to the server as a peer. WireGuard stays silent towards unknown
  // keys, so there is no refusal to report but a missing answer.
  rows.push_back({QStringLiteral("wireguard-go, a key it does not know"),
                  wireguardLink(output(QStringLiteral("wg genkey")).trimmed()),
                  QStringLiteral("the server did not answer the WireGuard handshake (a wrong key "
                                 "looks the same)")});

  // The namespace and the servers.
  const QString error = servers.start(int(rows.size()) + 1);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  // The freedom outbound connects straight to the address asked; v2ray runs in the namespace where
  // the targets are local, so that is enough to reach them.
  const Json v2rayConfig = {{"log", {{"loglevel", "warning"}}},
                            {"inbounds", v2rayInbounds},
                            {"outbounds", Json::array({{{"protocol", "freedom"}}})}};
  servers.startIn(
      QStringLiteral("v2ray"),
      {QStringLiteral("-config"),
       servers.write(QStringLiteral("v2ray.json"), QByteArray::fromStdString(v2rayConfig.dump()))});
  {
    // Starts from the packaged example and sets what this run needs, so the remaining values are
    // the package's own.
    QFile example(QStringLiteral("/usr/share/doc/trojan/examples/server.json-example"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    Json trojan = Json::parse(example.readAll().toStdString());
    trojan["local_addr"] = kServer;
    trojan["local_port"] = trojanPort;
    trojan["remote_addr"] = "127.0.0.1";  // where others are sent: nothing listens there
    trojan["remote_port"] = 80;
    trojan["password"] = Json::array({kInteropPassword});
    trojan["ssl"]["cert"] = servers.certificate().toStdString();
    trojan["ssl"]["key"] = servers.key().toStdString();
    trojan["ssl"]["alpn_port_override"] = Json::object();
    servers.startIn(
        QStringLiteral("trojan"),
        {QStringLiteral("-c"),
         servers.write(QStringLiteral("trojan.json"), QByteArray::fromStdString(trojan.dump()))});
  }
  for (const SsServer& ss : ssServers) {
    QStringList arguments = {"-s", ss.ipv6 ? kServer6 : kServer,
                             "-p", QString::number(ss.port),
                             "-k", kInteropPassword,
                             "-m", "aes-256-gcm"};
    if (ss.plugin->udp) arguments << QStringLiteral("-u");
    if (*ss.plugin->serverPlugin)
      arguments << "--plugin" << QLatin1String(ss.plugin->serverPlugin) << "--plugin-opts"
                << ss.plugin->serverOptions;
    servers.startIn(QStringLiteral("ss-server"), arguments);
  }
  // Debian's sshd wants this folder for privilege separation and ends at once without it. The
  // result is ignored because the folder may exist already.
  mkdir("/run/sshd", 0755);
  // The client's public key file serves directly as the list of authorized keys, as one line of it
  // has the same form. StrictModes is off because the files are in a temporary folder, and TCP
  // forwarding has to be on because the engine reaches the targets through forwarded connections.
  const QString sshdConfig = servers.write(
      QStringLiteral("sshd_config"),
      QStringLiteral("ListenAddress %1:%2\nHostKey %3\nAuthorizedKeysFile %4\nPidFile none\n"
                     "UsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                     "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                     "AllowTcpForwarding yes\n")
          .arg(QLatin1String(kServer), QString::number(kSshPort), servers.path("host"),
               servers.path("client.pub"))
          .toUtf8());
  // With -D sshd stays in the foreground, so its process can be ended by the destructor, and -e
  // sends its log to the error stream, where logs() finds it.
  servers.startIn(QStringLiteral("/usr/sbin/sshd"),
                  {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), sshdConfig});
  // Interface names may have 15 characters at the most; the three letters and the process ID stay
  // below that.
  const QString device = QStringLiteral("wgi%1").arg(getpid());
  // Built from the system environment because startIn replaces the whole environment with what it
  // is given.
  auto wireguardEnvironment = QProcessEnvironment::systemEnvironment();
  wireguardEnvironment.insert(QStringLiteral("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD"),
                              QStringLiteral("1"));
  servers.startIn(QStringLiteral("wireguard-go"), {QStringLiteral("-f"), device},
                  wireguardEnvironment);
  const QString in = QStringLiteral("ip netns exec %1 ").arg(servers.name_);
  // The device appears only once wireguard-go has made it, and the wg and ip commands below need
  // it to exist.
  ASSERT_TRUE(test::waitUntil([&] {
    return sh(in + QStringLiteral("ip link show %1 >/dev/null 2>&1").arg(device)) == 0;
  })) << servers.logs().toStdString();
  // The wg command takes a private key from a file and not as an argument.
  const QString serverKeyFile = servers.write(QStringLiteral("wg.key"), serverKey + '\n');
  // The interface comes up last, with keys, peer and address in place. The allowed address is the
  // client's tunnel address from the link; packets from another source would be dropped.
  for (const QString& command :
       {in + QStringLiteral("wg set %1 private-key %2 listen-port %3 peer %4 allowed-ips "
                            "10.201.0.2/32")
                 .arg(device, serverKeyFile, QString::number(kWireguardPort),
                      QString::fromLatin1(publicKey(clientKey))),
        in + QStringLiteral("ip addr add 10.201.0.1/24 dev %1").arg(device),
        in + QStringLiteral("ip link set %1 up").arg(device)}) {
    QByteArray out;
    ASSERT_EQ(sh(command, &out), 0) << command.toStdString() << ": " << out.toStdString();
  }
  // The targets' servers: the first the script opens, and the last.
  sockets << QStringLiteral("tcp 0.0.0.0:%1").arg(kPagePort)
          << QStringLiteral("udp [%1%2]:53")
                 .arg(QLatin1String(kTargetNet6))
                 .arg(rows.size() + 1, 0, 16);
  // The engine must not start before this, as a row whose server is not yet listening would fail
  // for a reason that has nothing to do with the row.
  ASSERT_TRUE(servers.listening(sockets)) << servers.logs().toStdString();

  QElapsedTimer started;
  started.start();
  // Comes after start(), which has made the certificate file this names.
  openTrusting(servers.certificate());
  ASSERT_TRUE(connect(configFor(rows))) << boxLog().toStdString();
  std::cout << "engine started with " << rows.size() << " outbounds in " << started.elapsed()
            << " ms\n";
  checkRows(rows);
  checkReasons(rows);
  // The SSH row's DNS went over TCP, and the log said so.
  EXPECT_TRUE(boxLog().contains("SSH carries no UDP; DNS queries go over TCP to the same server"));
  EXPECT_TRUE(boxLog().contains(
      "v2ray-plugin in QUIC mode carries no UDP; DNS queries go over TCP through the plugin"));
  // Other UDP through it is refused, and the log says why.
  for (const InteropRow& row : rows) {
    if (row.name != QLatin1String("ss-server + v2ray-plugin quic")) continue;
    // A port other than 53, so this is not taken for a DNS query and is not carried over TCP. No
    // reply is expected; the log line is the evidence, and the query has to stay alive while it is
    // awaited.
    SocksQuery other(kInteropMixedPort, QHostAddress(row.address()), 5353);
    EXPECT_TRUE(test::waitUntil([&] {
      return boxLog().contains(
          "v2ray-plugin in QUIC mode carries no UDP (the server's UDP port is "
          "the plugin's); UDP through it is refused");
    })) << boxLog().toStdString();
  }
  if (HasFailure()) std::cout << boxLog().toStdString() << servers.logs().toStdString();
  // The first run has to end here: the runs below start the engine anew on the same mixed port.
  ASSERT_TRUE(disconnect());

  // The user's own path for some of the rows: the options record and the configuration builder,
  // the row's server selected, the remote DNS server (the row's target, which only the servers'
  // namespace reaches) asked through it.
  options.executeConfigAsIs = false;
  for (const InteropRow& row : rows) {
    // These names must match the ones put together above letter for letter; a name that fits no
    // row is passed over without a failure. The rows chosen are on IPv4 and have no reason.
    if (!QStringList{QStringLiteral("v2ray vless tcp"),
                     QStringLiteral("v2ray vmess http+tls, fp=android"),
                     QStringLiteral("v2ray vless http+tls, fp=random"),
                     QStringLiteral("ss-server + v2ray-plugin quic"), QStringLiteral("OpenSSH"),
                     QStringLiteral("wireguard-go")}
             .contains(row.name))
      continue;
    SCOPED_TRACE("through the options and the configuration builder: " + row.name.toStdString());
    // The row's number from configFor is still in use, so this is the DNS server on the row's own
    // target. It is out of reach from this side, and an answer shows that the query went through
    // the row's server.
    options.remoteDnsAddress = QStringLiteral("udp://") + row.address();
    const ServerEntity server(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"),
                              row.link);
    ASSERT_TRUE(
        connect(DynamicConfigService().generateConfig({server}, server, QStringLiteral("Auto"))))
        << boxLog().toStdString();
    // A copy, because the fingerprint rows have their UDP check switched off and here the DNS way
    // is to be checked for them too. The number of pages stays that of the row.
    InteropRow asked = row;
    asked.udp = true;
    checkRows({asked});
    if (HasFailure()) std::cout << boxLog().toStdString() << servers.logs().toStdString();
    // Stops the engine before the next row is connected with a configuration of its own.
    ASSERT_TRUE(disconnect());
  }
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
