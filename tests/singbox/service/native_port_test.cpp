#include "singbox/service/native_port.h"

#include "singbox/service/engine_test_support.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmorin {
namespace {

TEST(EnginePorts, TextsPostedFromManyThreadsArriveOnTheUiLoopInOrderPerPort) {
  auto& registry = NativePortRegistry::instance();
  const VelmorinHostMessaging* host = registry.hostMessaging();
  ReceivePort a(QStringLiteral("a"));
  ReceivePort b(QStringLiteral("b"));
  ASSERT_NE(a.number(), b.number());
  QHash<qint64, QStringList> received;
  bool offThread = false;
  for (ReceivePort* port : {&a, &b}) {
    QObject::connect(port, &ReceivePort::messageReceived, [&, port](const QString& text) {
      offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
      received[port->number()].append(text);
    });
  }
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const QByteArray text = QByteArray::number(t) + ':' + QByteArray::number(i) + " ü";
        host->post(host->context, (i % 2 ? a : b).number(), text.constData());
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(test::waitUntil([&] {
    return received[a.number()].size() + received[b.number()].size() == kThreads * kEach;
  }));
  EXPECT_FALSE(offThread);
  for (const auto& texts : received) {
    QHash<QString, int> last;
    for (const QString& text : texts) {
      const QString thread = text.section(u':', 0, 0);
      const int n = text.section(u':', 1).section(u' ', 0, 0).toInt();
      EXPECT_GT(n, last.value(thread, -1)) << text.toStdString();
      last[thread] = n;
      EXPECT_TRUE(text.endsWith(QStringLiteral(" ü")));
    }
  }
}

TEST(EnginePorts, ClosedPortsRefusePostsAndDropWhatIsOnItsWay) {
  auto& registry = NativePortRegistry::instance();
  auto port = std::make_unique<ReceivePort>(QStringLiteral("stats"));
  const qint64 number = port->number();
  int delivered = 0;
  QObject::connect(port.get(), &ReceivePort::messageReceived, [&] { ++delivered; });
  EXPECT_TRUE(registry.post(number, nullptr));
  EXPECT_TRUE(registry.post(number, "queued"));
  port->close();  // before the UI loop ran
  EXPECT_FALSE(registry.post(number, nullptr));
  EXPECT_FALSE(registry.post(number, "late"));
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 0);
  EXPECT_FALSE(registry.post(number + 1000, "nobody"));

  // A port destroyed with texts on their way: they are dropped with it.
  auto gone = std::make_unique<ReceivePort>(QStringLiteral("gone"));
  EXPECT_TRUE(registry.post(gone->number(), "on its way"));
  gone.reset();
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace velmorin
