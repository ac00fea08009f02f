// Downloads 200 MB on loopback directly, then through the engine library (bin/libcore.so) by
// SOCKS5 on the mixed port over each shadowsocks kind the engine runs itself: the two plugins
// against ss-server with Debian's plugin servers, and the 2022 ciphers against our own server
// (bin/velmorin-ss2022-server, built with the tests); then over hysteria2 and hysteria, plain and
// obfuscated, against our own server (bin/velmorin-hysteria-server), and over TUIC against our own
// server (bin/velmorin-tuic-server). Prints each rate and its ratio to the direct one. Run a
// Release build for figures worth comparing.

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

#include <cstdio>
#include <memory>

using namespace velmorin;
using namespace velmorin::benchmark;

namespace {

using velmorin::testing::freePort;
using Clock = std::chrono::steady_clock;

constexpr qint64 kBytes = 200LL * 1024 * 1024;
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

/// One download through the engine with `kind`'s server; answers the rate, or a negative number.
double throughEngine(const Kind& kind, quint16 target) {
  const quint16 port = freePort();
  QStringList arguments = kind.arguments;
  for (QString& a : arguments) a.replace(QStringLiteral("PORT"), QString::number(port));
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (!kind.saysListening) server.setStandardOutputFile(QProcess::nullDevice());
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
  if (!up) return -1;

  QTemporaryDir dir;
  benchmark::Engine run(dir);
  if (!run.ready) return -1;
  QFile config(dir.filePath(QStringLiteral("config.json")));
  config.open(QIODevice::WriteOnly);
  config.write(
      QStringLiteral(
          R"({"outbounds":[{"type":"%3","tag":"s","server":"127.0.0.1","server_port":%1,%2}],)"
          R"("route":{"final":"s"}})")
          .arg(QString::number(port), kind.outbound, QLatin1String(kind.type))
          .toUtf8());
  config.close();
  if (!run.library.start(config.fileName(), false).isEmpty()) return -1;
  int fd = -1;
  (void)QTest::qWaitFor([&] { return (fd = socksConnect(run.mixedPort, target)) >= 0; }, 10000);
  double rate = -1;
  if (fd >= 0) {
    const auto started = Clock::now();
    const qint64 bytes = drain(fd);
    if (bytes == kBytes) rate = megabytesPerSecond(bytes, Clock::now() - started);
  }
  run.library.stop();
  server.terminate();
  server.waitForFinished(5000);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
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

  DownloadServer download(1 + int(std::size(kinds)), kBytes);
  const auto started = Clock::now();
  const qint64 direct = drain(connectLocal(download.port));
  const double directRate = megabytesPerSecond(direct, Clock::now() - started);
  std::printf("%-32s %8.1f MB/s\n", "direct", directRate);
  int failures = direct == kBytes ? 0 : 1;
  for (const Kind& kind : kinds) {
    const double rate = throughEngine(kind, download.port);
    if (rate < 0) {
      std::printf("%-32s failed\n", kind.name);
      ++failures;
      continue;
    }
    std::printf("%-32s %8.1f MB/s  ratio %.3f\n", kind.name, rate, rate / directRate);
  }
  return failures == 0 ? 0 : 1;
}
