// Downloads 100 MB on loopback twice: directly, and through the engine library (bin/libcore.so)
// over VLESS+TLS to Debian's v2ray as server, by SOCKS5 on the mixed port; prints both rates and
// their ratio. Run a Release build for figures worth comparing.

#include "benchmark_engine.h"
#include "loopback_download.h"
#include "servers/loopback_proxies.h"
#include "singbox/service/singbox_native_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>

using namespace velmorin;
using namespace velmorin::benchmark;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 kBytes = 100LL * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::LoopbackProxies servers;
  if (const QString error = servers.start(); !error.isEmpty()) {
    std::fprintf(stderr, "servers: %s\n", qPrintable(error));
    return 1;
  }
  qputenv("SSL_CERT_FILE", servers.certificateFile().toUtf8());
  DownloadServer download(2, kBytes);

  auto started = Clock::now();
  const qint64 direct = drain(connectLocal(download.port));
  const auto directTook = Clock::now() - started;

  QTemporaryDir dir;
  benchmark::Engine run(dir);
  if (!run.ready) {
    std::fprintf(stderr, "engine set-up failed\n");
    return 1;
  }
  SingboxNativeLibrary& engine = run.library;
  const quint16 mixedPort = run.mixedPort;
  QFile config(dir.filePath("config.json"));
  config.open(QIODevice::WriteOnly);
  config.write(
      QStringLiteral(
          R"({"outbounds":[{"type":"vless","tag":"nl","server":"127.0.0.1","server_port":%1,)"
          R"("uuid":"%2","tls":{"enabled":true,"server_name":"localhost"}}],"route":{"final":"nl"}})")
          .arg(servers.vlessPort)
          .arg(QString::fromLatin1(testing::LoopbackProxies::kUuid))
          .toUtf8());
  config.close();
  if (!engine.start(config.fileName(), false).isEmpty()) return 1;
  int fd = -1;
  (void)QTest::qWaitFor([&] { return (fd = socksConnect(mixedPort, download.port)) >= 0; }, 10000);
  if (fd < 0) {
    std::fprintf(stderr, "the mixed port did not answer\n");
    return 1;
  }
  started = Clock::now();
  const qint64 proxied = drain(fd);
  const auto proxiedTook = Clock::now() - started;
  engine.stop();

  const double directRate = megabytesPerSecond(direct, directTook);
  const double proxiedRate = megabytesPerSecond(proxied, proxiedTook);
  std::printf("direct:          %lld bytes, %.1f MB/s\n", static_cast<long long>(direct),
              directRate);
  std::printf("VLESS+TLS (v2ray): %lld bytes, %.1f MB/s\n", static_cast<long long>(proxied),
              proxiedRate);
  std::printf("ratio proxied/direct: %.3f\n", proxiedRate / directRate);
  return direct == kBytes && proxied == kBytes ? 0 : 1;
}
