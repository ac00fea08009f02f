// New connections per second through the engine's mixed port (bin/libcore.so, SOCKS5, a direct
// outbound to a loopback server that answers one byte), without per-application rules and with
// an exclude list of 50 programs that does not hold this one, so every connection has its program
// looked up. Prints both rates and their ratio. Run a Release build for figures worth comparing.

#include "loopback_download.h"
#include "singbox/service/singbox_native_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace velmorin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kConnections = 2000;
constexpr int kRounds = 5;

/// A loopback server that sends one byte to each connection and closes it.
struct OneByteServer {
  int fd = -1;
  quint16 port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;

  OneByteServer() {
    fd = benchmark::listenLocal(port, 128);
    thread = std::thread([this] {
      while (!stop) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) return;
        (void)::send(client, "x", 1, MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }
  ~OneByteServer() {
    stop = true;
    ::shutdown(fd, SHUT_RDWR);
    thread.join();
    ::close(fd);
  }
};

/// One connection through the SOCKS5 side of the mixed port to 127.0.0.1:target, up to the
/// server's byte; true when it arrived.
bool oneConnection(quint16 proxy, quint16 target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(proxy);
  const unsigned char hello[] = {5, 1, 0};
  const unsigned char request[] = {5,
                                   1,
                                   0,
                                   1,
                                   127,
                                   0,
                                   0,
                                   1,
                                   static_cast<unsigned char>(target >> 8),
                                   static_cast<unsigned char>(target & 0xff)};
  unsigned char answer[10];
  char byte = 0;
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::send(fd, hello, sizeof hello, 0) == sizeof hello &&
                  ::recv(fd, answer, 2, MSG_WAITALL) == 2 &&
                  ::send(fd, request, sizeof request, 0) == sizeof request &&
                  ::recv(fd, answer, 10, MSG_WAITALL) == 10 && answer[1] == 0 &&
                  ::recv(fd, &byte, 1, MSG_WAITALL) == 1;
  ::close(fd);
  return ok && byte == 'x';
}

int postNothing(void*, int64_t, const char*) { return 1; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  OneByteServer server;
  QTemporaryDir dir;
  const QString library =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("libcore.so");
  SingboxNativeLibrary engine = SingboxNativeLibrary::open(library);
  static VelmorinHostMessaging host{nullptr, &postNothing};
  engine.setupOnce(&host);
  if (!engine.setup(dir.path(), dir.filePath("work"), dir.path(), 1, false).isEmpty()) {
    std::fprintf(stderr, "engine set-up failed\n");
    return 1;
  }
  QFile config(dir.filePath("config.json"));
  config.open(QIODevice::WriteOnly);
  config.write(R"({"outbounds":[{"type":"direct","tag":"out"}],"route":{"final":"out"}})");
  config.close();

  QStringList programs;
  for (int i = 0; i < 50; ++i) programs << QStringLiteral("program-%1").arg(i);
  const quint16 mixedPort = 20000 + static_cast<quint16>(::getpid() % 20000);
  // The loopback server must reach the rules: LAN addresses are not bypassed.
  const QString common =
      QStringLiteral(R"("mixed-port":%1,"local-dns-port":%2,"bypass-lan":false,"block-ads":false)")
          .arg(mixedPort)
          .arg(mixedPort + 1);
  const QString withoutRules = QStringLiteral("{%1}").arg(common);
  const QString withList =
      QStringLiteral(R"({%1,"rules":[{"process-name":"%2","network":"","outbound":"bypass"}]})")
          .arg(common, programs.join(u','));

  // Connections per second over kConnections; 0 when one failed.
  const auto measure = [&](const QString& options) -> double {
    if (!engine.changeConfigOptions(options).isEmpty() ||
        !engine.start(config.fileName(), false).isEmpty())
      return 0;
    if (!QTest::qWaitFor([&] { return oneConnection(mixedPort, server.port); }, 10000)) return 0;
    const auto started = Clock::now();
    for (int i = 0; i < kConnections; ++i) {
      if (!oneConnection(mixedPort, server.port)) {
        engine.stop();
        return 0;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    engine.stop();
    return kConnections / seconds;
  };
  // Alternating rounds; the best of each, so a busy moment of the machine weighs less.
  double none = 0, listed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const double a = measure(withoutRules);
    const double b = measure(withList);
    if (a == 0 || b == 0) {
      std::fprintf(stderr, "a connection through the mixed port failed\n");
      return 1;
    }
    none = std::max(none, a);
    listed = std::max(listed, b);
  }
  std::printf("no per-application rule:  %.0f connections/s\n", none);
  std::printf("exclude list of 50:       %.0f connections/s\n", listed);
  std::printf("ratio: %.3f\n", listed / none);
  return 0;
}
