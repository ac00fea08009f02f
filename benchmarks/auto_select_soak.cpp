// Automatic selection over time: the engine library (bin/libcore.so) runs a URL-test group over
// three shadowsocks members behind relays on loopback; every period one member's relay goes down
// and the one down before comes back, while a request goes through the mixed port every second.
// Prints the process's threads and resident memory each period, the requests that failed and the
// group's moves. Arguments: minutes (30), period in seconds (60), test interval in seconds (10).

#include "benchmark_engine.h"
#include "features/config/data/dynamic_config_service.h"
#include "servers/local_http_server.h"
#include "servers/loopback_proxies.h"
#include "servers/tcp_relay.h"
#include "singbox/service/singbox_native_library.h"
#include "support/process_status.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace velmorin;
using testing::processStatus;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 30;
  const int period = argc > 2 ? std::atoi(argv[2]) : 60;
  const int interval = argc > 3 ? std::atoi(argv[3]) : 10;

  testing::LoopbackProxies servers;
  if (const QString error = servers.start(); !error.isEmpty()) {
    std::fprintf(stderr, "servers: %s\n", qPrintable(error));
    return 1;
  }
  testing::LocalHttpServer page([](const testing::LocalHttpServer::Request& r) {
    if (r.path == QLatin1String("/generate_204")) return testing::LocalHttpServer::Reply{204, {}};
    return testing::LocalHttpServer::Reply{200, QByteArrayLiteral("soak")};
  });
  std::vector<std::unique_ptr<testing::TcpRelay>> relays;
  for (quint16 target : {servers.shadowsocksPort, servers.ssServerPort, servers.shadowsocksPort}) {
    relays.push_back(std::make_unique<testing::TcpRelay>(target));
    if (!relays.back()->start()) return 1;
  }

  QTemporaryDir dir;
  benchmark::Engine run(
      dir,
      QStringLiteral(R"(,"log-level":"info","connection-test-url":"%1","url-test-interval":%2)")
          .arg(page.url(QStringLiteral("/generate_204")))
          .arg(interval));
  if (!run.ready) {
    std::fprintf(stderr, "engine set-up failed\n");
    return 1;
  }
  SingboxNativeLibrary& engine = run.library;
  const quint16 mixedPort = run.mixedPort;
  // The client's automatic configuration over the three relays.
  const auto onPort = [](QString link, quint16 from, quint16 to) {
    return link.replace(QStringLiteral(":%1#").arg(from), QStringLiteral(":%1#").arg(to));
  };
  const QStringList links = {
      onPort(servers.shadowsocksLink("a"), servers.shadowsocksPort, relays[0]->port()),
      onPort(servers.ssServerLink("b"), servers.ssServerPort, relays[1]->port()),
      onPort(servers.shadowsocksLink("c"), servers.shadowsocksPort, relays[2]->port())};
  QList<ServerEntity> list;
  for (int i = 0; i < links.size(); ++i) {
    list << ServerEntity(QString::number(i + 1), QStringLiteral("Land"),
                         QStringLiteral("City%1").arg(i + 1), links[i]);
  }
  QFile config(dir.filePath("config.json"));
  config.open(QIODevice::WriteOnly);
  config.write(DynamicConfigService()
                   .generateConfig(list, ServerEntity(QStringLiteral("AUTO"), {}, {}, {}),
                                   QStringLiteral("Auto"))
                   .toUtf8());
  config.close();
  if (const QString error = engine.start(config.fileName(), false); !error.isEmpty()) {
    std::fprintf(stderr, "start: %s\n", qPrintable(error));
    return 1;
  }

  QNetworkAccessManager manager;
  manager.setProxy(
      QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), mixedPort));
  long long requests = 0, failed = 0;
  const auto request = [&] {
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(page.url(QStringLiteral("/page")))));
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
    ++requests;
    if (reply->error() != QNetworkReply::NoError || reply->readAll() != "soak") ++failed;
    reply->deleteLater();
  };
  QTest::qWait(3000);  // the first round
  std::printf("minute  threads  VmRSS(kB)  requests  failed\n");
  const auto began = Clock::now();
  int down = -1;
  long long firstThreads = -1, firstMemory = -1;
  for (int step = 0; Clock::now() - began < std::chrono::minutes(minutes); ++step) {
    if (down >= 0) relays[size_t(down)]->start();
    down = step % 3;
    relays[size_t(down)]->stop();
    const auto until = Clock::now() + std::chrono::seconds(period);
    while (Clock::now() < until) {
      const auto next = Clock::now() + std::chrono::seconds(1);
      request();
      QTest::qWait(int(std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count())));
    }
    const long long threads = processStatus("Threads"), memory = processStatus("VmRSS");
    if (step == 1) firstThreads = threads, firstMemory = memory;  // after the caches settled
    std::printf("%6.1f  %7lld  %9lld  %8lld  %6lld\n",
                std::chrono::duration<double>(Clock::now() - began).count() / 60, threads, memory,
                requests, failed);
    std::fflush(stdout);
  }
  engine.stop();
  QFile log(dir.filePath("work/box.log"));
  log.open(QIODevice::ReadOnly);
  const long long moves = log.readAll().count("outbound/urltest[auto]: selected");
  std::printf(
      "moves of the group: %lld; threads %lld -> %lld, VmRSS %lld -> %lld kB (from the second "
      "period)\n",
      moves, firstThreads, processStatus("Threads"), firstMemory, processStatus("VmRSS"));
  return 0;
}
