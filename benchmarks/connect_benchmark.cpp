// A tap on the connect button to the first byte through the mixed port, on loopback, and where
// the time goes: the median time after the tap at which the options record is read, the
// configuration built, the engine has its options, each configuration file is written, the rule
// sets are localised, the engine's start is asked and accepted, the status 'connected' arrives,
// the port accepts and the first answer comes. The client's own pieces do the work (the options
// from the preferences with their defaults, DynamicConfigService, the connection repository on the
// engine service over bin/libcore.so); the servers are the tests' loopback proxies, and with the
// automatic choice (the initial selection) the URL test asks a local HTTP server.
//
//   build-release/bin/velmorin_connect_benchmark [connects (10)] [auto | selected (auto)]

#include "build_settings.h"
#include "core/directories/private_files.h"
#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/provider_container.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "features/config/data/dynamic_config_service.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/connection/data/connection_repository.h"
#include "features/rule_sets/data/bundled_rule_sets_service.h"
#include "features/server/model/server_entity.h"
#include "loopback_download.h"
#include "servers/loopback_proxies.h"
#include "singbox/service/singbox_native_library.h"
#include "singbox/service/singbox_service.h"
#include "support/await_task.h"
#include "support/task_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmorin;
using namespace velmorin::benchmark;
using Steady = std::chrono::steady_clock;

namespace {

double msSince(Steady::time_point from, Steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

/// Runs the event loop until `done()` (checked every millisecond) or `ms` pass; answers done().
/// Unlike QTest::qWaitFor, which sleeps 10 ms between its turns, events are handled as they come,
/// as in the client.
template <typename Done>
bool spinUntil(Done done, int ms) {
  if (done()) return true;
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  tick.start(1);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

/// The task's value, the event loop running meanwhile; throws what it threw or when it takes
/// longer than 20 s.
template <typename T>
T run(QCoro::Task<T> task) {
  test::TaskProbe<T> probe(std::move(task));
  if (!spinUntil([&] { return probe.done(); }, 20000))
    throw std::runtime_error("the task did not finish");
  if (probe.threw()) std::rethrow_exception(probe.error());
  return probe.value();
}

quint16 freeLocalPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

/// When each of the repository's step messages was first logged in a connect.
class StepClock final : public LogPrinter {
 public:
  /// A message's beginning and what it marks.
  static constexpr std::pair<const char*, const char*> kSteps[] = {
      {"Config options applied successfully", "options in the engine"},
      {"Temporary config file created", "temp_config.json written"},
      {"using bundled rule-sets", "rule sets localised"},
      {"Encrypted config written", "config.json on the disk"},
      {"Step 5:", "engine start asked"},
      {"Connect method finished", "engine start accepted"},
  };

  void print(const LogRecord& record) override {
    const auto now = Steady::now();
    std::lock_guard lock(mutex_);
    for (const auto& [key, name] : kSteps)
      if (record.message.startsWith(QLatin1String(key)) && !seen_.count(name)) seen_[name] = now;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
  std::optional<Steady::time_point> at(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto found = seen_.find(name);
    if (found == seen_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Steady::time_point> seen_;
};

/// An HTTP server on loopback answering every request with 204: the URL test's target.
struct NoContentServer {
  int fd = -1;
  quint16 port = 0;
  std::thread thread;
  NoContentServer() {
    fd = listenLocal(port, 16);
    thread = std::thread([this] {
      for (;;) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) return;
        std::thread([client] {
          std::string request;
          char chunk[1024];
          for (ssize_t n; request.find("\r\n\r\n") == std::string::npos &&
                          (n = ::recv(client, chunk, sizeof chunk, 0)) > 0;)
            request.append(chunk, n);
          static const char answer[] =
              "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          (void)::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
          ::close(client);
        }).detach();
      }
    });
  }
  ~NoContentServer() {
    ::shutdown(fd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    ::close(fd);
  }
};

/// From `started` on, tries the mixed port every millisecond; once it accepts, asks the download
/// server for its byte through it (SOCKS5) and notes when the port accepted and the byte came.
struct FirstByteWatch {
  std::atomic<bool> stop{false};
  Steady::time_point portOpen{}, firstByte{};
  std::atomic<bool> answered{false};
  std::thread thread;

  FirstByteWatch(quint16 proxy, quint16 target) {
    thread = std::thread([this, proxy, target] {
      while (!stop) {
        const int probe = connectLocal(proxy);
        if (probe < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        ::close(probe);
        portOpen = Steady::now();
        break;
      }
      while (!stop) {
        const int fd = socksConnect(proxy, target);
        if (fd >= 0) {
          char byte = 0;
          constexpr ssize_t requestSize = sizeof kDownloadRequest - 1;
          const bool sent = ::send(fd, kDownloadRequest, requestSize, MSG_NOSIGNAL) == requestSize;
          if (sent && ::recv(fd, &byte, 1, 0) == 1) {
            firstByte = Steady::now();
            answered = true;
            char rest[256];
            while (::recv(fd, rest, sizeof rest, 0) > 0) {
            }
            ::close(fd);
            return;
          }
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~FirstByteWatch() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

class Ready final : public ConnectionPlatformSource {
 public:
  QCoro::Task<bool> checkPrivilege() override { co_return true; }
};

QCoro::Task<std::shared_ptr<BundledRuleSetsService>> readyRuleSets(
    std::shared_ptr<BundledRuleSetsService> service) {
  co_return service;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int connects = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const bool automatic = argc <= 2 || QByteArray(argv[2]) != "selected";

  testing::LoopbackProxies servers;
  if (const QString error = servers.start(); !error.isEmpty()) {
    std::fprintf(stderr, "servers: %s\n", qPrintable(error));
    return 1;
  }
  qputenv("SSL_CERT_FILE", servers.certificateFile().toUtf8());
  // Warm-up and counted connects each ask once, plus retries while a start is under way.
  DownloadServer download(1 << 20, 1);
  NoContentServer testTarget;

  QTemporaryDir home;
  const Directories dirs{QDir(home.path()), QDir(home.filePath(QStringLiteral("tmp"))),
                         QDir(home.filePath(QStringLiteral("work")))};
  ensurePrivateDirectory(dirs.tempDir.path());
  QDir().mkpath(dirs.workingDir.path());

  auto steps = std::make_shared<StepClock>();
  log_root::set(steps, LogThreshold::All);

  // The options as a fresh install has them, on ports of this run.
  const QString prefsDir = home.filePath(QStringLiteral("prefs"));
  ProviderContainer container(std::vector<Override>{
      sharedPreferencesProvider.overrideWith(
          [prefsDir](Ref) { return loadSharedPreferences(prefsDir); }),
      secureStorageProvider.overrideWithValue(std::make_shared<SecureStorage>(
          home.filePath(QStringLiteral("secure/secure.bin")),
          DataProtector(home.filePath(QStringLiteral("keys/k.key")), settings::kDpapiEntropy)))});
  test::await(container.future(sharedPreferencesProvider));
  const quint16 mixedPort = freeLocalPort();
  const quint16 dnsPort = freeLocalPort();

  SingboxBindings::setLibraryPath(
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("libcore.so")));
  auto engine = SingboxService::create();
  test::await(engine->init());
  auto ruleSets = std::make_shared<BundledRuleSetsService>(
      dirs.workingDir.filePath(QStringLiteral("rule-sets")));
  test::await(ruleSets->extract());
  auto repository = std::make_shared<ConnectionRepositoryImpl>(
      dirs, engine, std::make_shared<Ready>(), [ruleSets] { return readyRuleSets(ruleSets); });
  ConnectionStatus last = ConnectionStatus::disconnected();
  auto statusSub =
      repository->watchConnectionStatus().listen([&last](const ConnectionStatus& s) { last = s; });

  const QList<ServerEntity> list = {
      ServerEntity(QStringLiteral("nl"), QStringLiteral("Netherlands"), QStringLiteral("A"),
                   servers.vlessLink(QStringLiteral("nl"))),
      ServerEntity(QStringLiteral("de"), QStringLiteral("Germany"), QStringLiteral("B"),
                   servers.vmessLink(QStringLiteral("de"))),
      ServerEntity(QStringLiteral("fi"), QStringLiteral("Finland"), QStringLiteral("C"),
                   servers.trojanLink(QStringLiteral("fi")))};
  const ServerEntity selected = automatic ? ServerEntity::automatic() : list.front();

  struct Round {
    std::map<std::string, double> stage;
    double total = 0;
  };
  std::vector<Round> rounds;
  bool complete = true;
  std::printf("%d connects (after one uncounted), %s server\n", connects,
              automatic ? "automatic" : "selected");
  for (int i = 0; i <= connects; ++i) {
    steps->reset();
    FirstByteWatch watch(mixedPort, download.port);
    const auto tap = Steady::now();
    SingboxConfigOption options = run(container.future(ConfigOptions::singboxConfigOptions));
    options.mixedPort = mixedPort;
    options.localDnsPort = dnsPort;
    options.connectionTestUrl = QStringLiteral("http://127.0.0.1:%1/").arg(testTarget.port);
    const auto optionsRead = Steady::now();
    const QString config =
        DynamicConfigService().generateConfig(list, selected, QStringLiteral("Auto"));
    const auto built = Steady::now();
    const bool asked = run(repository->connect(config, options, false).run()).isRight();
    const auto called = Steady::now();
    const bool connected =
        asked && spinUntil([&] { return last == ConnectionStatus::connected(); }, 15000);
    const auto reported = Steady::now();
    const bool answered = connected && spinUntil([&] { return watch.answered.load(); }, 15000);
    watch.stop = true;
    if (!answered) {
      std::fprintf(stderr, "connect %d: %s\n", i,
                   !asked       ? "refused"
                   : !connected ? "no connected status"
                                : "no answer");
      complete = false;
    } else if (i == 0) {
      // The process's first start, as a user's first connect after starting the client.
      std::printf("connect  0 (uncounted, the first): first byte after %6.1f ms (port %6.1f)\n",
                  msSince(tap, watch.firstByte), msSince(tap, watch.portOpen));
      std::fflush(stdout);
    } else {
      Round r;
      r.stage["options read"] = msSince(tap, optionsRead);
      r.stage["configuration built"] = msSince(tap, built);
      for (const auto& step : StepClock::kSteps)
        if (const auto at = steps->at(step.second)) r.stage[step.second] = msSince(tap, *at);
      r.stage["connect call returned"] = msSince(tap, called);
      r.stage["status 'connected' seen"] = msSince(tap, reported);
      r.stage["port accepts"] = msSince(tap, watch.portOpen);
      r.stage["first byte"] = msSince(tap, watch.firstByte);
      r.total = msSince(tap, watch.firstByte);
      rounds.push_back(r);
      std::printf("connect %2d: first byte after %6.1f ms (port %6.1f, status %6.1f)\n", i, r.total,
                  r.stage["port accepts"], r.stage["status 'connected' seen"]);
      std::fflush(stdout);
    }
    if (!test::await(repository->disconnect().run()).isRight() ||
        !QTest::qWaitFor([&] { return last == ConnectionStatus::disconnected(); }, 15000)) {
      std::fprintf(stderr, "connect %d: the disconnect did not end\n", i);
      return 1;
    }
    QTest::qWait(200);  // the previous run's sockets and threads settle
  }
  if (rounds.empty()) return 1;
  // Each step's median time after the tap, in the order of those medians.
  std::map<std::string, std::vector<double>> since;
  for (const Round& r : rounds)
    for (const auto& [name, ms] : r.stage) since[name].push_back(ms);
  std::vector<std::pair<double, std::string>> order;
  for (const auto& [name, values] : since) order.emplace_back(median(values), name);
  std::sort(order.begin(), order.end());
  std::printf("\nmedian time after the tap over %zu connects:\n", rounds.size());
  double previous = 0;
  for (const auto& [ms, name] : order) {
    std::printf("  %-26s %8.1f ms  (+%.1f)\n", name.c_str(), ms, ms - previous);
    previous = ms;
  }
  std::vector<double> totals;
  for (const Round& r : rounds) totals.push_back(r.total);
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("tap -> first byte: min %.1f / median %.1f / max %.1f ms (load average %.2f)\n",
              *std::min_element(totals.begin(), totals.end()), median(totals),
              *std::max_element(totals.begin(), totals.end()), load[0]);
  statusSub = {};
  log_root::set(nullptr, LogThreshold::All);
  return complete ? 0 : 1;
}
