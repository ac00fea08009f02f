// Downloads on loopback through the client's mixed port (the engine library, bin/libcore.so, with
// the configuration the client builds from a share link), through Debian's v2ray run as a plain
// local client with the same server and settings, and directly; for VLESS+TLS, VMess+WS,
// Trojan+TLS and Shadowsocks against Debian's v2ray as server. The engine runs in a process of its
// own (this program started again with --engine-host), as v2ray does: the downloads cross from
// one process to another on both ways. The three ways take turns within
// each round (the order rotates), so load on a shared machine hits them alike; the figures are the
// medians of each round's ratios. Pin it for steadier figures:
//
//   taskset -c 2,3 build-release/bin/velmorin_side_by_side_benchmark [MiB per download] [rounds]
//       [protocol: the start of its name, e.g. "vless"]

#include "benchmark_engine.h"
#include "features/config/data/dynamic_config_service.h"
#include "features/server/model/server_entity.h"
#include "loopback_download.h"
#include "servers/loopback_proxies.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace velmorin;
using namespace velmorin::benchmark;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Protocol {
  const char* name;
  QString link;
  Json outbound;  // the same server as a plain v2ray client's outbound
};

Json tlsStream() {
  return {{"network", "tcp"}, {"security", "tls"}, {"tlsSettings", {{"serverName", "localhost"}}}};
}

std::vector<Protocol> protocols(const testing::LoopbackProxies& s) {
  using P = testing::LoopbackProxies;
  const auto vnext = [](quint16 port, Json user) {
    return Json{{"vnext", Json::array({{{"address", "127.0.0.1"},
                                        {"port", port},
                                        {"users", Json::array({user})}}})}};
  };
  const auto servers = [](Json server) { return Json{{"servers", Json::array({server})}}; };
  return {
      {"VLESS+TLS",
       s.vlessLink("nl"),
       {{"protocol", "vless"},
        {"settings", vnext(s.vlessPort, {{"id", P::kUuid}, {"encryption", "none"}})},
        {"streamSettings", tlsStream()}}},
      {"VMess+WS",
       s.vmessLink("de"),
       {{"protocol", "vmess"},
        {"settings",
         vnext(s.vmessPort, {{"id", P::kVmessUuid}, {"alterId", 0}, {"security", "auto"}})},
        {"streamSettings", {{"network", "ws"}, {"wsSettings", {{"path", "/ws"}}}}}}},
      {"VMess+WS+TLS",
       s.vmessLink("at", true),
       {{"protocol", "vmess"},
        {"settings",
         vnext(s.vmessTlsPort, {{"id", P::kVmessUuid}, {"alterId", 0}, {"security", "auto"}})},
        {"streamSettings",
         {{"network", "ws"},
          {"wsSettings", {{"path", "/ws"}}},
          {"security", "tls"},
          {"tlsSettings", {{"serverName", "localhost"}}}}}}},
      {"Trojan+TLS",
       s.trojanLink("fi"),
       {{"protocol", "trojan"},
        {"settings",
         servers({{"address", "127.0.0.1"}, {"port", s.trojanPort}, {"password", P::kPassword}})},
        {"streamSettings", tlsStream()}}},
      {"Shadowsocks",
       s.shadowsocksLink("pl"),
       {{"protocol", "shadowsocks"},
        {"settings", servers({{"address", "127.0.0.1"},
                              {"port", s.shadowsocksPort},
                              {"method", "chacha20-ietf-poly1305"},
                              {"password", P::kShadowsocksPassword}})}}},
  };
}

/// The CPU seconds process `pid` has used so far (all its threads, user and system).
double cpuSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // The fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

/// What process `pid` has done so far: its read and write system calls (syscr and syscw of
/// /proc/<pid>/io) and its threads' voluntary context switches (each a wait: for the socket, or
/// for another thread's hand-off), counted over the threads alive now.
struct Calls {
  qint64 reads = 0, writes = 0, waits = 0;
  Calls operator-(const Calls& o) const {
    return {reads - o.reads, writes - o.writes, waits - o.waits};
  }
};

Calls callsOf(qint64 pid) {
  Calls calls;
  QFile io(QStringLiteral("/proc/%1/io").arg(pid));
  if (io.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : io.readAll().split('\n')) {
      if (line.startsWith("syscr:")) calls.reads = line.mid(6).trimmed().toLongLong();
      if (line.startsWith("syscw:")) calls.writes = line.mid(6).trimmed().toLongLong();
    }
  }
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile status(tasks + u'/' + task + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("voluntary_ctxt_switches:"))
        calls.waits += line.mid(24).trimmed().toLongLong();
    }
  }
  return calls;
}

/// Debian's v2ray as a plain local client: a SOCKS5 inbound on `port`, `outbound` behind it.
struct PlainClient {
  QProcess process;
  bool start(const QTemporaryDir& dir, quint16 port, const Json& outbound) {
    const Json config = {
        {"log", {{"loglevel", "warning"}}},
        {"inbounds", Json::array({{{"listen", "127.0.0.1"},
                                   {"port", port},
                                   {"protocol", "socks"},
                                   {"settings", {{"auth", "noauth"}, {"udp", false}}}}})},
        {"outbounds", Json::array({outbound})}};
    QFile file(dir.filePath(QStringLiteral("plain.json")));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("v2ray"), {QStringLiteral("-config"), file.fileName()});
    return process.waitForStarted();
  }
  ~PlainClient() {
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
  }
};

/// The engine on the configuration file `config` in this process: prints its mixed port, runs
/// until the standard input ends.
int hostEngine(const QString& config) {
  QTemporaryDir dir;
  benchmark::Engine run(dir);
  if (!run.ready) return 1;
  if (const QString error = run.library.start(config, false); !error.isEmpty()) {
    std::fprintf(stderr, "the engine did not start: %s\n", qPrintable(error));
    return 1;
  }
  std::printf("%d\n", run.mixedPort);
  std::fflush(stdout);
  char ignored[64];
  while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
  }
  run.library.stop();
  return 0;
}

/// This program as the engine's host process.
struct EngineHost {
  QProcess process;
  quint16 mixedPort = 0;
  bool start(const QString& config) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--engine-host"), config});
    if (!process.waitForReadyRead(30000)) return false;
    mixedPort = static_cast<quint16>(process.readLine().trimmed().toUInt());
    return mixedPort != 0;
  }
  ~EngineHost() {
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) process.kill();
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && QByteArray(argv[1]) == "--engine-host")
    return hostEngine(QString::fromLocal8Bit(argv[2]));
  const qint64 bytes = (argc > 1 ? std::atoll(argv[1]) : 256) * 1024 * 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  testing::LoopbackProxies servers;
  if (const QString error = servers.start(); !error.isEmpty()) {
    std::fprintf(stderr, "servers: %s\n", qPrintable(error));
    return 1;
  }
  qputenv("SSL_CERT_FILE", servers.certificateFile().toUtf8());
  DownloadServer download(1 << 20, bytes);

  QTemporaryDir dir;
  const quint16 plainPort = 20000 + static_cast<quint16>(::getpid() % 20000);
  bool complete = true;
  std::printf("%lld MiB per download, %d rounds\n", static_cast<long long>(bytes >> 20), rounds);
  for (const Protocol& protocol : protocols(servers)) {
    if (!only.isEmpty() &&
        !QString::fromLatin1(protocol.name).startsWith(only, Qt::CaseInsensitive))
      continue;
    const ServerEntity server(QStringLiteral("1"), QStringLiteral("Land"), QStringLiteral("City"),
                              protocol.link);
    QFile config(dir.filePath(QStringLiteral("config.json")));
    config.open(QIODevice::WriteOnly);
    config.write(
        DynamicConfigService().generateConfig({server}, server, QStringLiteral("Auto")).toUtf8());
    config.close();
    EngineHost engine;
    if (!engine.start(config.fileName())) {
      std::fprintf(stderr, "%s: the engine did not start\n", protocol.name);
      return 1;
    }
    PlainClient plain;
    if (!plain.start(dir, plainPort, protocol.outbound)) {
      std::fprintf(stderr, "v2ray did not start\n");
      return 1;
    }
    const std::function<int()> ways[] = {
        [&] { return socksConnect(engine.mixedPort, download.port); },
        [&] { return socksConnect(plainPort, download.port); },
        [&] { return connectLocal(download.port); },
    };
    // Both proxies answer (a first, uncounted download each warms them up).
    bool answered = true;
    for (int way = 0; way < 2; ++way) {
      int fd = -1;
      (void)QTest::qWaitFor([&] { return (fd = ways[way]()) >= 0; }, 15000);
      const qint64 got = fd < 0 ? -1 : drain(fd, bytes);
      if (got != bytes) {
        std::fprintf(stderr, "%s: the %s did not answer (%lld bytes)\n", protocol.name,
                     way ? "plain client" : "mixed port", static_cast<long long>(got));
        answered = false;
      }
    }
    if (!answered) return 1;
    // The CPU each proxy's process spends on a download: the engine's host, the plain client.
    const qint64 pids[2] = {engine.process.processId(), plain.process.processId()};
    const double gib = double(bytes) / double(1 << 30);
    std::vector<double> toPlain, toDirect, cpuToPlain;
    for (int round = 0; round < rounds; ++round) {
      double rate[3] = {}, cpu[2] = {}, serverCpu[2] = {};
      Calls calls[2];
      for (int turn = 0; turn < 3; ++turn) {
        const int way = (round + turn) % 3;
        const double cpuBefore = way < 2 ? cpuSeconds(pids[way]) : 0;
        const double serverBefore = cpuSeconds(servers.v2rayProcessId());
        const Calls callsBefore = way < 2 ? callsOf(pids[way]) : Calls();
        const auto started = Clock::now();
        const qint64 got = drain(ways[way](), bytes);
        rate[way] = megabytesPerSecond(got, Clock::now() - started);
        if (way < 2) {
          cpu[way] = (cpuSeconds(pids[way]) - cpuBefore) / gib;
          calls[way] = callsOf(pids[way]) - callsBefore;
          serverCpu[way] = (cpuSeconds(servers.v2rayProcessId()) - serverBefore) / gib;
        }
        complete = complete && got == bytes;
      }
      toPlain.push_back(rate[0] / rate[1]);
      toDirect.push_back(rate[0] / rate[2]);
      cpuToPlain.push_back(cpu[0] / cpu[1]);
      std::printf(
          "%-12s round %d: mixed port %7.1f MB/s %5.2f CPU s/GiB %7lld reads %7lld writes %7lld "
          "waits (server %5.2f CPU s/GiB), plain v2ray %7.1f MB/s %5.2f CPU s/GiB %7lld reads "
          "%7lld writes %7lld waits (server %5.2f CPU s/GiB), direct %7.1f MB/s\n",
          protocol.name, round + 1, rate[0], cpu[0], static_cast<long long>(calls[0].reads),
          static_cast<long long>(calls[0].writes), static_cast<long long>(calls[0].waits),
          serverCpu[0], rate[1], cpu[1], static_cast<long long>(calls[1].reads),
          static_cast<long long>(calls[1].writes), static_cast<long long>(calls[1].waits),
          serverCpu[1], rate[2]);
      std::fflush(stdout);
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf(
        "%-12s median ratio mixed port / plain v2ray %.2f (CPU per GiB %.2f), / direct %.2f "
        "(load average %.2f)\n",
        protocol.name, median(toPlain), median(cpuToPlain), median(toDirect), load[0]);
  }
  return complete ? 0 : 1;
}
