// Downloads through the engine's VPN (TUN) mode against the same download through its mixed port,
// in turns within one engine run, with the same server: the program runs itself again in a network
// namespace of its own (it needs root and /dev/net/tun), with the download server and the proxy
// server (ss-server, aes-256-gcm; or none: `direct`) in a second namespace behind a veth pair, as
// the TUN tests do. Prints per round both rates and the engine's CPU time per GiB (this process's
// threads but the client's and the download server's), then min / median / max of the ratios
// TUN / mixed port for the rate and the CPU per GiB, with the load average:
//   taskset -c 2,3 build-release/bin/velmorin_tun_benchmark [MiB per download] [rounds] [ss|direct]

#include "benchmark_engine.h"
#include "loopback_download.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <vector>

using namespace velmorin;
using namespace velmorin::benchmark;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kOwnNamespace[] = "VELMORIN_BENCHMARK_OWN_NETNS";
constexpr char kClient[] = "10.99.0.1", kServer[] = "10.99.0.2";
constexpr quint16 kProxyPort = 18388;
constexpr char kPassword[] = "benchmark-password";

int sh(const QString& command) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

in_addr_t address(const char* text) { return ::inet_addr(text); }

/// The server namespace behind a veth pair; removed with what runs in it.
struct ServerNamespace {
  QString name = QStringLiteral("velmorin-tun-bench-%1").arg(::getpid());
  QProcess proxy;
  bool up = false;

  explicit ServerNamespace(bool withProxy) {
    const QStringList setup = {
        QStringLiteral("ip link set lo up"),
        QStringLiteral("ip netns add %1").arg(name),
        QStringLiteral("ip link add vc0 type veth peer name vs0 netns %1").arg(name),
        QStringLiteral("ip addr add %1/24 dev vc0 && ip link set vc0 up").arg(kClient),
        QStringLiteral("ip -n %1 link set lo up && ip -n %1 addr add %2/24 dev vs0 && "
                       "ip -n %1 link set vs0 up")
            .arg(name, kServer),
    };
    for (const QString& command : setup) {
      if (sh(command) != 0) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(command));
        return;
      }
    }
    if (withProxy) {
      proxy.setProcessChannelMode(QProcess::ForwardedChannels);
      proxy.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
      proxy.start(QStringLiteral("ip"),
                  {"netns", "exec", name, "ss-server", "-s", kServer, "-p",
                   QString::number(kProxyPort), "-k", kPassword, "-m", "aes-256-gcm"});
      up = QTest::qWaitFor(
          [&] {
            const int fd = connectLocal(kProxyPort, address(kServer));
            if (fd >= 0) ::close(fd);
            return fd >= 0;
          },
          15000);
    } else {
      up = true;
    }
  }
  ~ServerNamespace() {
    proxy.terminate();
    proxy.waitForFinished(5000);
    sh(QStringLiteral("ip netns del %1 2>/dev/null").arg(name));
  }

  /// Runs `make` with this thread in the server namespace (the sockets it opens stay there).
  template <typename Make>
  auto inside(Make make) {
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int theirs =
        ::open(qPrintable(QStringLiteral("/run/netns/") + name), O_RDONLY | O_CLOEXEC);
    ::setns(theirs, CLONE_NEWNET);
    auto made = make();
    ::setns(own, CLONE_NEWNET);
    ::close(theirs);
    ::close(own);
    return made;
  }
};

int runInOwnNamespace(int argc, char** argv) {
  QProcess child;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QLatin1String(kOwnNamespace), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  QStringList arguments{QStringLiteral("--net"), QStringLiteral("--"),
                        QCoreApplication::applicationFilePath()};
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  child.start(QStringLiteral("unshare"), arguments);
  child.waitForFinished(-1);
  return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (::geteuid() != 0 || ::access("/dev/net/tun", R_OK | W_OK) != 0) {
    std::fprintf(stderr, "the TUN benchmark needs root and /dev/net/tun\n");
    return 2;
  }
  if (qgetenv(kOwnNamespace) != "1") return runInOwnNamespace(argc, argv);
  const qint64 bytes = (argc > 1 ? std::atoll(argv[1]) : 512) * 1024 * 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const bool direct = argc > 3 && QByteArray(argv[3]) == "direct";

  ServerNamespace servers(!direct);
  if (!servers.up) return 1;
  auto* download =
      servers.inside([&] { return new DownloadServer(2 * rounds + 2, bytes, address(kServer)); });

  QTemporaryDir dir;
  Engine run(dir, QStringLiteral(R"(,"enable-tun":true,"log-level":"warn")"));
  if (!run.ready) return 1;
  QFile config(dir.filePath(QStringLiteral("config.json")));
  config.open(QIODevice::WriteOnly);
  config.write(
      (direct
           ? QStringLiteral(R"({"outbounds":[{"type":"direct","tag":"s"}],"route":{"final":"s"}})")
           : QStringLiteral(
                 R"({"outbounds":[{"type":"shadowsocks","tag":"s","server":"%1","server_port":%2,)"
                 R"("method":"aes-256-gcm","password":"%3"}],"route":{"final":"s"}})")
                 .arg(QLatin1String(kServer))
                 .arg(kProxyPort)
                 .arg(QLatin1String(kPassword)))
          .toUtf8());
  config.close();
  if (const QString error = run.library.start(config.fileName(), false); !error.isEmpty()) {
    std::fprintf(stderr, "the engine did not start: %s\n", qPrintable(error));
    return 1;
  }
  const in_addr_t target = address(kServer);
  const auto throughTun = [&] { return connectLocal(download->port, target); };
  const auto throughMixed = [&] { return socksConnect(run.mixedPort, download->port, target); };
  // Both ways answer (a first, uncounted download each warms them up).
  for (const auto& way : {std::function<int()>(throughMixed), std::function<int()>(throughTun)}) {
    int fd = -1;
    (void)QTest::qWaitFor([&] { return (fd = way()) >= 0; }, 15000);
    if (fd < 0 || drain(fd, bytes) != bytes) {
      std::fprintf(stderr, "a warm-up download failed\n");
      return 1;
    }
  }
  const std::vector<pid_t> client{::getpid(), download->threadId};
  const double gib = bytes / double(1LL << 30);
  double load[3] = {};
  getloadavg(load, 3);
  const double loadBefore = load[0];
  std::vector<double> rateRatio, cpuRatio, tunRates, mixedRates, tunCpu, mixedCpu;
  bool complete = true;
  for (int round = 0; round < rounds; ++round) {
    double rate[2] = {}, cpu[2] = {};
    for (int turn = 0; turn < 2; ++turn) {
      const int way = (round + turn) % 2;  // 0: mixed port, 1: TUN
      const double cpuBefore = threadsCpuSeconds(client);
      const auto started = Clock::now();
      const qint64 got = drain(way ? throughTun() : throughMixed(), bytes);
      rate[way] = megabytesPerSecond(got, Clock::now() - started);
      cpu[way] = (threadsCpuSeconds(client) - cpuBefore) / gib;
      complete = complete && got == bytes;
    }
    mixedRates.push_back(rate[0]);
    tunRates.push_back(rate[1]);
    mixedCpu.push_back(cpu[0]);
    tunCpu.push_back(cpu[1]);
    rateRatio.push_back(rate[1] / rate[0]);
    cpuRatio.push_back(cpu[1] / cpu[0]);
    std::printf("round %d: mixed port %7.1f MB/s %5.2f CPU s/GiB, TUN %7.1f MB/s %5.2f CPU s/GiB\n",
                round + 1, rate[0], cpu[0], rate[1], cpu[1]);
    std::fflush(stdout);
  }
  run.library.stop();
  getloadavg(load, 3);
  std::printf("%d rounds of %lld MiB over %s, load average %.1f before, %.1f after\n", rounds,
              static_cast<long long>(bytes >> 20), direct ? "direct" : "shadowsocks", loadBefore,
              load[0]);
  std::printf("min / median / max: TUN / mixed port rate %s, CPU per GiB %s\n",
              spread(rateRatio).c_str(), spread(cpuRatio).c_str());
  std::printf("mixed port %s MB/s, %s CPU s/GiB; TUN %s MB/s, %s CPU s/GiB\n",
              spread(mixedRates, "%.0f").c_str(), spread(mixedCpu).c_str(),
              spread(tunRates, "%.0f").c_str(), spread(tunCpu).c_str());
  delete download;
  return complete ? 0 : 1;
}
