// Downloads 200 MB on loopback directly, then through the engine library (bin/libcore.so) by
// SOCKS5 on the mixed port over each shadowsocks kind the engine runs itself: the two plugins
// against ss-server with Debian's plugin servers, and the 2022 ciphers against our own server
// (bin/velmorin-ss2022-server, built with the tests); then over hysteria2 and hysteria, plain and
// obfuscated, against our own server (bin/velmorin-hysteria-server), and over TUIC against our own
// server (bin/velmorin-tuic-server). Prints each rate and its ratio to the direct one. Run a
// Release build for figures worth comparing.
//
// With arguments, `MiB rounds kind...` (kinds by the start of their names, or one by its whole
// name), it downloads through the named kinds and plain shadowsocks (ss-server, the reference) in
// turns, the order rotating each round, and prints per kind the ratio of its rate to the
// reference's in the same round (min / median / max over the rounds) and the CPU time per GiB of
// the engine (this process's threads but the client's and the download server's) and of the test
// server's process:
//   taskset -c 2,3 build-release/bin/velmorin_protocols_benchmark 200 7 2022-blake3-aes-256
//   hysteria2 TUIC
// The test servers run on the cores the benchmark runs on, unless VELMORIN_BENCHMARK_SERVER_CPUS
// names others ("7", "6,7"): then each server process (and its plugins) runs there alone.

#include "benchmark_engine.h"
#include "loopback_download.h"
#include "support/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace velmorin;
using namespace velmorin::benchmark;

namespace {

using velmorin::testing::freePort;
using Clock = std::chrono::steady_clock;

qint64 kBytes = 200LL * 1024 * 1024;
constexpr char kPassword[] = "benchmark-password";

QString randomKey(int size) {
  QByteArray key(size, Qt::Uninitialized);
  QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(key.data()), size / 4);
  return QString::fromLatin1(key.toBase64());
}

struct Kind {
  const char* name;
  QString program;
  QStringList arguments;  // "PORT" stands for the server's port
  QString outbound;       // the outbound's JSON members after type, tag, server and port
  const char* type = "shadowsocks";
  bool saysListening = false;  // a server without a TCP port: it prints "listening" when ready
};

/// The cores of VELMORIN_BENCHMARK_SERVER_CPUS (a comma-separated list) for the test servers, or
/// null when it is unset. Exits on a list that is not one.
const cpu_set_t* serverCpus() {
  static const std::optional<cpu_set_t> cpus = []() -> std::optional<cpu_set_t> {
    const QByteArray list = qgetenv("VELMORIN_BENCHMARK_SERVER_CPUS");
    if (list.isEmpty()) return std::nullopt;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const QByteArray& item : list.split(',')) {
      bool ok = false;
      const int cpu = item.trimmed().toInt(&ok);
      if (!ok || cpu < 0 || cpu >= CPU_SETSIZE) {
        std::fprintf(stderr, "VELMORIN_BENCHMARK_SERVER_CPUS: not a list of cores: %s\n",
                     list.constData());
        std::exit(2);
      }
      CPU_SET(cpu, &set);
    }
    return set;
  }();
  return cpus ? &*cpus : nullptr;
}

/// One download's readings: its rate (negative when it failed), the CPU seconds of the engine and
/// of the test server.
struct Reading {
  double rate = -1, engineCpu = 0, serverCpu = 0;
};

/// One download through the engine with `kind`'s server.
Reading throughEngine(const Kind& kind, const DownloadServer& download) {
  const quint16 target = download.port;
  Reading reading;
  const quint16 port = freePort();
  QStringList arguments = kind.arguments;
  for (QString& a : arguments) a.replace(QStringLiteral("PORT"), QString::number(port));
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (!kind.saysListening) server.setStandardOutputFile(QProcess::nullDevice());
  if (const cpu_set_t* cpus = serverCpus()) {
    // In the child between fork and exec: a server that cannot move there does not start.
    server.setChildProcessModifier([cpus] {
      if (::sched_setaffinity(0, sizeof *cpus, cpus) != 0) ::_exit(126);
    });
  }
  server.start(kind.program, arguments);
  QByteArray said;
  const bool up = QTest::qWaitFor(
      [&] {
        if (kind.saysListening) {
          server.waitForReadyRead(200);
          said += server.readAllStandardOutput();
          return said.contains("listening");
        }
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        return probe.waitForConnected(200);
      },
      15000);
  if (!up) return reading;

  QTemporaryDir dir;
  benchmark::Engine run(dir);
  if (!run.ready) return reading;
  QFile config(dir.filePath(QStringLiteral("config.json")));
  config.open(QIODevice::WriteOnly);
  config.write(
      QStringLiteral(
          R"({"outbounds":[{"type":"%3","tag":"s","server":"127.0.0.1","server_port":%1,%2}],)"
          R"("route":{"final":"s"}})")
          .arg(QString::number(port), kind.outbound, QLatin1String(kind.type))
          .toUtf8());
  config.close();
  if (!run.library.start(config.fileName(), false).isEmpty()) return reading;
  int fd = -1;
  (void)QTest::qWaitFor([&] { return (fd = socksConnect(run.mixedPort, target)) >= 0; }, 10000);
  if (fd >= 0) {
    const std::vector<pid_t> client{::getpid(), download.threadId};
    const std::string serverTask = std::to_string(server.processId());
    const double engineBefore = threadsCpuSeconds(client);
    const double serverBefore = threadsCpuSeconds({}, serverTask);
    const auto started = Clock::now();
    const qint64 bytes = drain(fd, kBytes);
    if (bytes == kBytes) {
      reading.rate = megabytesPerSecond(bytes, Clock::now() - started);
      reading.engineCpu = threadsCpuSeconds(client) - engineBefore;
      reading.serverCpu = threadsCpuSeconds({}, serverTask) - serverBefore;
    }
  }
  run.library.stop();
  server.terminate();
  server.waitForFinished(5000);
  return reading;
}

/// The named kinds against the first of `kinds` (plain shadowsocks) in turns over `rounds`.
int compare(const std::vector<const Kind*>& kinds, int rounds, const DownloadServer& download) {
  const size_t n = kinds.size();
  std::vector<std::vector<double>> ratios(n), engineCpu(n), serverCpu(n), rates(n);
  double load[3] = {};
  getloadavg(load, 3);
  const double loadBefore = load[0];
  const double gib = kBytes / double(1LL << 30);
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<Reading> readings(n);
    for (size_t turn = 0; turn < n; ++turn) {
      const size_t k = (round + turn) % n;
      readings[k] = throughEngine(*kinds[k], download);
    }
    std::printf("round %d:", round + 1);
    for (size_t k = 0; k < n; ++k) {
      const Reading& r = readings[k];
      std::printf("  %s %.1f MB/s", kinds[k]->name, r.rate);
      if (r.rate < 0 || readings[0].rate < 0) {
        ++failures;
        continue;
      }
      rates[k].push_back(r.rate);
      ratios[k].push_back(r.rate / readings[0].rate);
      engineCpu[k].push_back(r.engineCpu / gib);
      serverCpu[k].push_back(r.serverCpu / gib);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  getloadavg(load, 3);
  std::printf("%d rounds of %lld MiB, load average %.1f before, %.1f after; min / median / max\n",
              rounds, static_cast<long long>(kBytes >> 20), loadBefore, load[0]);
  if (serverCpus()) {
    std::printf("test servers on cores %s\n",
                qgetenv("VELMORIN_BENCHMARK_SERVER_CPUS").constData());
  }
  std::printf("%-32s %-22s %-24s %-22s %s\n", "kind", "ratio to plain ss", "rate MB/s",
              "engine CPU s/GiB", "server CPU s/GiB");
  for (size_t k = 0; k < n; ++k)
    std::printf("%-32s %-22s %-24s %-22s %s\n", kinds[k]->name, spread(ratios[k]).c_str(),
                spread(rates[k], "%.0f").c_str(), spread(engineCpu[k]).c_str(),
                spread(serverCpu[k]).c_str());
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  (void)serverCpus();  // a malformed list stops the benchmark before it starts
  const QString ss2022Server = QDir(QCoreApplication::applicationDirPath())
                                   .filePath(QStringLiteral("velmorin-ss2022-server"));
  const QString tuicServer =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velmorin-tuic-server"));
  const QString key16 = randomKey(16), key32 = randomKey(32);
  const QString tuicUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const auto tuic = [&](const char* name, const char* mode) {
    return Kind{
        name,
        tuicServer,
        {"-listen", "127.0.0.1:PORT", "-uuid", tuicUuid, "-password", kPassword},
        QStringLiteral(R"("uuid":"%1","password":"%2","udp_relay_mode":"%3",)"
                       R"("tls":{"enabled":true,"server_name":"localhost","insecure":true})")
            .arg(tuicUuid, QLatin1String(kPassword), QLatin1String(mode)),
        "tuic",
        true};
  };
  const QStringList ssServer{"-s", "127.0.0.1", "-p", "PORT", "-k", kPassword, "-m", "aes-256-gcm"};
  const QString plainOutbound =
      QStringLiteral(R"("method":"aes-256-gcm","password":"%1")").arg(QLatin1String(kPassword));
  const auto ss2022 = [&](const char* name, const QString& key) {
    return Kind{name,
                ss2022Server,
                {"-listen", "127.0.0.1:PORT", "-method", QString::fromLatin1(name), "-key", key},
                QStringLiteral(R"("method":"%1","password":"%2")").arg(QLatin1String(name), key)};
  };
  const QString quicServer = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral("velmorin-hysteria-server"));
  const QString quicTls =
      QStringLiteral(R"("tls":{"enabled":true,"insecure":true,"server_name":"127.0.0.1"})");
  const auto quic = [&](const char* name, int version, const char* obfs) {
    QStringList arguments{"-listen",   "127.0.0.1:PORT", "-version", QString::number(version),
                          "-password", kPassword};
    QString outbound = quicTls;
    if (*obfs) {
      arguments << "-obfs" << QString::fromLatin1(obfs);
      outbound += version == 2 ? QStringLiteral(R"(,"obfs":{"type":"salamander","password":"%1"})")
                                     .arg(QLatin1String(obfs))
                               : QStringLiteral(R"(,"obfs":"%1")").arg(QLatin1String(obfs));
    }
    outbound += version == 2 ? QStringLiteral(R"(,"password":"%1")").arg(QLatin1String(kPassword))
                             : QStringLiteral(R"(,"auth_str":"%1")").arg(QLatin1String(kPassword));
    return Kind{name, quicServer, arguments, outbound, version == 2 ? "hysteria2" : "hysteria",
                true};
  };
  const Kind kinds[] = {
      {"aes-256-gcm (ss-server)", "ss-server", ssServer, plainOutbound},
      {"v2ray-plugin (WebSocket)", "ss-server",
       ssServer + QStringList{"--plugin", "ss-v2ray-plugin", "--plugin-opts", "server"},
       plainOutbound + R"(,"plugin":"v2ray-plugin","plugin_opts":"")"},
      {"obfs-local (HTTP)", "ss-server",
       ssServer + QStringList{"--plugin", "obfs-server", "--plugin-opts", "obfs=http"},
       plainOutbound + R"(,"plugin":"obfs-local","plugin_opts":"obfs=http")"},
      {"obfs-local (TLS)", "ss-server",
       ssServer + QStringList{"--plugin", "obfs-server", "--plugin-opts", "obfs=tls"},
       plainOutbound + R"(,"plugin":"obfs-local","plugin_opts":"obfs=tls")"},
      ss2022("2022-blake3-aes-128-gcm", key16),
      ss2022("2022-blake3-aes-256-gcm", key32),
      ss2022("2022-blake3-chacha20-poly1305", key32),
      quic("hysteria2", 2, ""),
      quic("hysteria2, salamander", 2, "benchmark-obfs"),
      quic("hysteria", 1, ""),
      quic("hysteria, xplus", 1, "benchmark-obfs"),
      tuic("TUIC", "native"),
  };

  if (argc > 3) {
    kBytes = std::atoll(argv[1]) * 1024 * 1024;
    const int rounds = std::atoi(argv[2]);
    std::vector<const Kind*> chosen{&kinds[0]};
    for (int i = 3; i < argc; ++i) {
      // A kind's whole name picks that kind alone ("hysteria2" without its obfuscated sibling).
      const QLatin1String asked(argv[i]);
      const bool whole = std::any_of(std::begin(kinds), std::end(kinds),
                                     [&](const Kind& kind) { return asked == kind.name; });
      for (const Kind& kind : kinds) {
        const QString name = QString::fromLatin1(kind.name);
        if (&kind != &kinds[0] && (whole ? name == asked : name.startsWith(asked)))
          chosen.push_back(&kind);
      }
    }
    DownloadServer download(rounds * int(chosen.size()), kBytes);
    return compare(chosen, rounds, download);
  }
  DownloadServer download(1 + int(std::size(kinds)), kBytes);
  const auto started = Clock::now();
  const qint64 direct = drain(connectLocal(download.port));
  const double directRate = megabytesPerSecond(direct, Clock::now() - started);
  std::printf("%-32s %8.1f MB/s\n", "direct", directRate);
  int failures = direct == kBytes ? 0 : 1;
  for (const Kind& kind : kinds) {
    const double rate = throughEngine(kind, download).rate;
    if (rate < 0) {
      std::printf("%-32s failed\n", kind.name);
      ++failures;
      continue;
    }
    std::printf("%-32s %8.1f MB/s  ratio %.3f\n", kind.name, rate, rate / directRate);
  }
  return failures == 0 ? 0 : 1;
}
