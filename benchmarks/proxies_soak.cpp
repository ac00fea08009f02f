// A long run of the outbound-group views on the stand-in engine: the proxies page, the delay
// chip and the traffic holder stay bound to a running engine, first with the window shown, then
// with it hidden. Prints the resident memory and the CPU share of this process every interval.
//
//   xvfb-run -a build/bin/velmorin_proxies_soak --shown 300 --hidden 300 --every 30
#include "core/preferences/shared_preferences.h"
#include "core/state/async_provider.h"
#include "core/state/clock_provider.h"
#include "core/state/presentation/view_model.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/proxy/notifier/active_proxy_notifier.h"
#include "features/proxy/notifier/proxies_overview_notifier.h"
#include "features/stats/notifier/stats_notifier.h"
#include "singbox/service/singbox_service.h"
#include "singbox/service/singbox_service_provider.h"
#include "support/free_port.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(VelmorinPlugin)

using namespace velmorin;
using velmorin::testing::freePort;

namespace {

template <typename T>
T await(QCoro::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  auto run = [](QCoro::Task<T> t, std::optional<T>& v, std::exception_ptr& e,
                bool& d) -> QCoro::Task<> {
    try {
      v = co_await t;
    } catch (...) {
      e = std::current_exception();
    }
    d = true;
  };
  auto runner = run(std::move(task), value, error, done);
  (void)QTest::qWaitFor([&] { return done; }, 30000);
  if (error) std::rethrow_exception(error);
  if (!value) throw std::runtime_error("timed out");
  return std::move(*value);
}

long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return -1;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({"shown", "Seconds with the window shown.", "s", "300"});
  parser.addOption({"hidden", "Seconds with the window hidden.", "s", "300"});
  parser.addOption({"every", "Seconds between samples.", "s", "30"});
  parser.addOption({"test-every", "Seconds between URL tests of the delay chip.", "s", "10"});
  parser.process(app);
  const int shown = parser.value("shown").toInt();
  const int hidden = parser.value("hidden").toInt();
  const int every = parser.value("every").toInt();

  QTemporaryDir home;
  const QString folder = home.path();
  ProviderContainer container(
      {sharedPreferencesProvider.overrideWith(
           [folder](Ref) { return loadSharedPreferences(folder); }),
       serviceRunningProvider.overrideWith([](Ref) -> QCoro::Task<bool> { co_return true; })});
  (void)await(container.future(sharedPreferencesProvider));

  // The stand-in engine, started on a small configuration with two servers.
  const auto service = container.read(singboxServiceProvider);
  const Directories dirs{QDir(folder), QDir(home.filePath("tmp")), QDir(home.filePath("work"))};
  QDir().mkpath(dirs.tempDir.path());
  await([](std::shared_ptr<SingboxService> s) -> QCoro::Task<bool> {
    co_await s->init();
    co_return true;
  }(service));
  const auto setUp = await(service->setup(dirs, false).run());
  const auto options =
      await(service
                ->changeOptions(QStringLiteral(R"({"mixed-port":%1,"local-dns-port":%2})")
                                    .arg(freePort())
                                    .arg(freePort()))
                .run());
  const QString minimal = home.filePath("config.json");
  {
    QFile file(minimal);
    file.open(QIODevice::WriteOnly);
    file.write(
        R"({"outbounds":[{"type":"vless","tag":"de §1§","server":"127.0.0.1","server_port":9},)"
        R"({"type":"vless","tag":"fr §2§","server":"127.0.0.1","server_port":9}],"route":{"final":"select"}})");
  }
  if (setUp.isLeft() || options.isLeft() || await(service->start(minimal, false).run()).isLeft()) {
    std::fprintf(stderr, "the engine could not be started\n");
    return 1;
  }

  // Counts what reaches the holders; the first state of each kind is printed.
  int groupLists = 0, statsRecords = 0;
  auto status = service->watchStatus().listen([](const SingboxStatus& s) {
    std::fprintf(stderr, "engine: %s\n", qPrintable(s.toString()));
  });
  auto groups = container.listen(
      proxiesOverviewNotifierProvider,
      [&groupLists](const AsyncValue<QList<ProxyGroupEntity>>& v) {
        if (const AnyError* e = v.errorOrNull())
          std::fprintf(stderr, "groups error: %s\n", qPrintable(e->toString()));
        if (v.kind() == AsyncValue<QList<ProxyGroupEntity>>::Kind::Data && groupLists++ == 0)
          std::fprintf(
              stderr, "first groups: %s\n",
              qPrintable(v.valueOrNull()->isEmpty() ? QStringLiteral("none")
                                                    : v.valueOrNull()->first().toString()));
      },
      true);
  auto stats = container.listen(
      statsNotifierProvider,
      [&statsRecords](const AsyncValue<StatsEntity>& v) {
        if (v.kind() == AsyncValue<StatsEntity>::Kind::Data) ++statsRecords;
      },
      true);
  QQmlApplicationEngine engine;
  installProviderContainer(engine, container);
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.loadData(R"(
      import QtQuick
      import QtQuick.Controls
      import Velmorin
      ApplicationWindow {
        width: 868; height: 668; visible: true
        ActiveProxyDelayIndicator { id: chip; objectName: "chip"; width: parent.width }
        Loader {
          anchors.top: chip.bottom; anchors.bottom: parent.bottom; width: parent.width
          source: "qrc:/Velmorin/features/proxy/presentation/ProxiesOverviewPage.qml"
        }
      })");
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
  if (!window) return 1;

  // The chip's tap, as a user would press it now and then: new delays, new group messages.
  QTimer tester;
  QObject::connect(&tester, &QTimer::timeout, [&container] {
    auto test = container.notifier(activeProxyNotifierProvider).urlTest(QStringLiteral("auto"));
    (void)test;
  });
  tester.start(parser.value("test-every").toInt() * 1000);

  QElapsedTimer clock;
  clock.start();
  double lastCpu = cpuSeconds();
  qint64 lastMs = 0;
  std::printf("seconds,phase,rss_kib,cpu_percent,group_lists,stats_records\n");
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const qint64 ms = clock.elapsed();
    const double cpu = cpuSeconds();
    const double share = 100.0 * (cpu - lastCpu) / (double(ms - lastMs) / 1000.0);
    lastCpu = cpu;
    lastMs = ms;
    std::printf("%lld,%s,%ld,%.2f,%d,%d\n", ms / 1000, window->isVisible() ? "shown" : "hidden",
                residentKiB(), share, groupLists, statsRecords);
    std::fflush(stdout);
  });
  sampler.start(every * 1000);
  QTimer::singleShot(shown * 1000, window, [window] { window->hide(); });
  QTimer::singleShot((shown + hidden) * 1000 + 500, &app, [&] {
    sampler.stop();
    tester.stop();
    (void)await(service->stop().run());
    app.quit();
  });
  return app.exec();
}
