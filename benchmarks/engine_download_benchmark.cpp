// Downloads 100 MB on loopback twice: directly, and through the engine library (bin/libcore.so)
// over VLESS+TLS to Debian's v2ray as server, by SOCKS5 on the mixed port; prints both rates and
// their ratio. Run a Release build for figures worth comparing.

#include "benchmark_engine.h"
#include "servers/loopback_proxies.h"
#include "singbox/service/singbox_native_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace velmorin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 kBytes = 100LL * 1024 * 1024;

/// A server that sends kBytes to each of `clients` connections, then closes it.
struct DownloadServer {
  int fd = -1;
  quint16 port = 0;
  std::thread thread;

  explicit DownloadServer(int clients) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd, 8);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    thread = std::thread([this, clients] {
      static char block[64 * 1024] = {};
      for (int i = 0; i < clients; ++i) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) return;
        for (qint64 sent = 0; sent < kBytes;) {
          const ssize_t n = ::send(client, block, sizeof block, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += n;
        }
        ::close(client);
      }
    });
  }
  ~DownloadServer() {
    if (thread.joinable()) thread.join();
    ::close(fd);
  }
};

int connectLocal(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// Reads until the end; answers the bytes read.
qint64 drain(int fd) {
  static char buffer[256 * 1024];
  qint64 total = 0;
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) total += n;
  ::close(fd);
  return total;
}

/// A SOCKS5 CONNECT to 127.0.0.1:target through the proxy at 127.0.0.1:proxy.
int socksConnect(quint16 proxy, quint16 target) {
  const int fd = connectLocal(proxy);
  if (fd < 0) return -1;
  const unsigned char hello[] = {5, 1, 0};
  const unsigned char request[] = {5, 1, 0, 1, 127, 0, 0, 1, static_cast<unsigned char>(target >> 8),
                                   static_cast<unsigned char>(target & 0xff)};
  unsigned char answer[10];
  if (::send(fd, hello, sizeof hello, 0) != sizeof hello || ::recv(fd, answer, 2, MSG_WAITALL) != 2 ||
      ::send(fd, request, sizeof request, 0) != sizeof request ||
      ::recv(fd, answer, 10, MSG_WAITALL) != 10 || answer[1] != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

double megabytesPerSecond(qint64 bytes, Clock::duration took) {
  return bytes / 1048576.0 / std::chrono::duration<double>(took).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::LoopbackProxies servers;
  if (const QString error = servers.start(); !error.isEmpty()) {
    std::fprintf(stderr, "servers: %s\n", qPrintable(error));
    return 1;
  }
  qputenv("SSL_CERT_FILE", servers.certificateFile().toUtf8());
  DownloadServer download(2);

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
  config.write(QStringLiteral(R"({"outbounds":[{"type":"vless","tag":"nl","server":"127.0.0.1","server_port":%1,)"
                              R"("uuid":"%2","tls":{"enabled":true,"server_name":"localhost"}}],"route":{"final":"nl"}})")
                   .arg(servers.vlessPort).arg(QString::fromLatin1(testing::LoopbackProxies::kUuid)).toUtf8());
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
  std::printf("direct:          %lld bytes, %.1f MB/s\n", static_cast<long long>(direct), directRate);
  std::printf("VLESS+TLS (v2ray): %lld bytes, %.1f MB/s\n", static_cast<long long>(proxied), proxiedRate);
  std::printf("ratio proxied/direct: %.3f\n", proxiedRate / directRate);
  return direct == kBytes && proxied == kBytes ? 0 : 1;
}
