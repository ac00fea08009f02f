// Follows a 1 MB and a 100 MB "box.log" through the log repository and appends 1 KB at a time;
// prints how long the first read took and how long each append took to arrive as a parsed list.
// Following must cost the same whatever the size of the file. Run a Release build by hand
// (build/benchmarks/velmorin_log_follow_benchmark) or with `cmake --build build --target
// benchmark_log_follow`.

#include "features/log/data/log_repository.h"
#include "singbox/service/ffi_singbox_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace velmorin;

namespace {

constexpr int kRounds = 40;
constexpr qint64 kAppend = 1024;

QByteArray lines(qint64 bytes, int seed) {
  QByteArray text;
  text.reserve(bytes + 128);
  for (int i = 0; text.size() < bytes; ++i) {
    text += "+0300 2024-05-01 12:00:00 INFO outbound/vless[server-" + QByteArray::number(seed + i) +
            "]: outbound connection to 203.0.113.7:443\n";
  }
  text.truncate(bytes - 1);
  text += '\n';
  return text;
}

void append(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) std::abort();
  file.write(text);
}

double millis(qint64 nanos) { return static_cast<double>(nanos) / 1e6; }

void follow(qint64 size) {
  QTemporaryDir dir;
  const LogPathResolver paths{QDir(dir.path())};
  {
    QFile file(paths.coreFile());
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    const QByteArray chunk = lines(1 << 20, 0);
    for (qint64 written = 0; written < size; written += chunk.size()) file.write(chunk);
  }
  LogRepositoryImpl repository(std::make_shared<FFISingboxService>(), paths);

  int events = 0;
  qsizetype shown = 0;
  QElapsedTimer clock;
  clock.start();
  auto subscription = repository.watchLogs().listen([&](const LogsResult& result) {
    ++events;
    shown = result.isRight() ? result.right().size() : -1;
  });
  const qint64 firstRead = clock.nsecsElapsed();

  std::vector<qint64> arrivals;
  for (int round = 0; round < kRounds; ++round) {
    const int before = events;
    const QByteArray text = lines(kAppend, 1000 * (round + 1));
    clock.restart();
    append(paths.coreFile(), text);
    while (events == before && clock.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (events == before) std::abort();
    arrivals.push_back(clock.nsecsElapsed());
    // Later change events of the same write are not this round's.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  std::sort(arrivals.begin(), arrivals.end());
  const double mean =
      millis(std::accumulate(arrivals.begin(), arrivals.end(), qint64(0))) / kRounds;
  std::printf(
      "%5lld MB: first read %9.2f ms; 1 KB appended -> parsed list: median %6.3f ms, "
      "mean %6.3f ms, max %6.3f ms (%lld lines shown)\n",
      static_cast<long long>(size >> 20), millis(firstRead), millis(arrivals[kRounds / 2]), mean,
      millis(arrivals.back()), static_cast<long long>(shown));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  follow(qint64(1) << 20);
  follow(qint64(100) << 20);
  return 0;
}
