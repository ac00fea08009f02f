// The whole road: the stand-in engine started through the bindings on worker threads, its status
// on the UI loop, a page fetched through the mixed port, statistics and groups streamed, a URL
// test, a selection, and the stop.
#include "servers/local_http_server.h"
#include "singbox/model/singbox_outbound_group.h"
#include "singbox/model/singbox_stats.h"
#include "singbox/model/singbox_status.h"
#include "singbox/service/engine_test_support.h"
#include "singbox/service/singbox_native_library.h"
#include "support/engine_library.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

const QByteArray kMixedPortBody = QByteArrayLiteral("hello through the mixed port");

using Json = nlohmann::ordered_json;
using testing::onWorker;
using testing::PortRecorder;

QByteArray fetch(const QNetworkProxy& proxy, quint16 pagePort) {
  QNetworkAccessManager manager;
  manager.setProxy(proxy);
  QNetworkReply* reply =
      manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/page").arg(pagePort))));
  (void)test::waitUntil([&] { return reply->isFinished(); });
  const QByteArray body =
      reply->error() == QNetworkReply::NoError ? reply->readAll() : reply->errorString().toUtf8();
  reply->deleteLater();
  return body;
}

/// Reads one answer from a socket until its body (of the page's known length) is there. The page
/// server lives on this thread, so every wait keeps the event loop running.
QByteArray readAnswer(QTcpSocket& socket) {
  QByteArray answer;
  const auto bodySize = [&] {
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? -1 : answer.size() - end - 4;
  };
  (void)test::waitUntil([&] {
    answer += socket.readAll();
    return bodySize() >= kMixedPortBody.size() ||
           socket.state() == QAbstractSocket::UnconnectedState;
  });
  return answer;
}

QByteArray bodyOf(const QByteArray& answer) { return answer.mid(answer.indexOf("\r\n\r\n") + 4); }

/// A CONNECT tunnel through the HTTP side of the mixed port.
QByteArray fetchThroughConnect(quint16 mixedPort, quint16 pagePort) {
  QTcpSocket socket;
  socket.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), mixedPort));
  socket.connectToHost(QStringLiteral("127.0.0.1"), pagePort);
  if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) {
    return socket.errorString().toUtf8();
  }
  socket.write("GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  return bodyOf(readAnswer(socket));
}

/// A plain proxy request written by hand, answered with the whole answer.
QByteArray plainProxyRequest(quint16 mixedPort, quint16 pagePort) {
  QTcpSocket socket;
  socket.setProxy(QNetworkProxy::NoProxy);
  socket.connectToHost(QStringLiteral("127.0.0.1"), mixedPort);
  if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) {
    return socket.errorString().toUtf8();
  }
  socket.write("GET http://127.0.0.1:" + QByteArray::number(pagePort) +
               "/page HTTP/1.1\r\nHost: 127.0.0.1\r\nProxy-Connection: keep-alive\r\n\r\n");
  return readAnswer(socket);
}

/// The last text on a port that reads as a group message meeting `test`.
std::optional<QList<SingboxOutboundGroup>> lastGroups(
    const QStringList& texts, const std::function<bool(const QList<SingboxOutboundGroup>&)>& test) {
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    const auto groups = SingboxOutboundGroup::listFromJsonText(*it);
    if (test(groups)) return groups;
  }
  return std::nullopt;
}

const SingboxOutboundGroup* findGroup(const QList<SingboxOutboundGroup>& groups, const char* tag) {
  for (const auto& g : groups) {
    if (g.tag() == QLatin1String(tag)) return &g;
  }
  return nullptr;
}

TEST(EngineEndToEnd, StartFetchWatchTestSelectStop) {
  SingboxBindings::setLibraryPath(testing::standInEnginePath());
  QThreadPool pool;
  pool.setMaxThreadCount(3);
  const auto work = [&](auto fn) {
    return onWorker(pool, [fn] { return fn(SingboxBindings::current()); });
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString base = dir.path();
  const QString working = QDir(base).absoluteFilePath("work");

  testing::LocalHttpServer page([](const testing::LocalHttpServer::Request&) {
    return testing::LocalHttpServer::Reply{200, kMixedPortBody};
  });
  ASSERT_NE(page.port(), 0);
  QTcpServer reachable;  // member "fast" answers connects; member "gone" does not exist
  ASSERT_TRUE(reachable.listen(QHostAddress::LocalHost, 0));
  const quint16 gonePort = testing::freePort();
  const quint16 mixedPort = testing::freePort();

  PortRecorder status(QStringLiteral("service status receiver"));
  const qint64 statusPort = status.number();
  work([&](SingboxNativeLibrary& b) {
    b.setupOnce(NativePortRegistry::instance().hostMessaging());
    return QString();
  });
  ASSERT_EQ(work([=](SingboxNativeLibrary& b) {
              return b.setup(base, working, base, statusPort, false);
            }),
            "");
  const QString options = QString::fromStdString(
      Json{{"log-level", "info"}, {"mixed-port", mixedPort}, {"block-ads", true}}.dump());
  ASSERT_EQ(work([=](SingboxNativeLibrary& b) { return b.changeConfigOptions(options); }), "");

  const Json minimal = {{"log", {{"level", "warn"}}},
                        {"outbounds", Json::array({{{"type", "urltest"},
                                                    {"tag", "auto"},
                                                    {"outbounds", Json::array({"fast", "gone"})},
                                                    {"url", "http://127.0.0.1/generate_204"},
                                                    {"interval", "5m"}},
                                                   {{"type", "vless"},
                                                    {"tag", "fast"},
                                                    {"server", "127.0.0.1"},
                                                    {"server_port", reachable.serverPort()}},
                                                   {{"type", "trojan"},
                                                    {"tag", "gone"},
                                                    {"server", "127.0.0.1"},
                                                    {"server_port", gonePort}}})},
                        {"route", {{"final", "auto"}}}};
  const QString configPath = QDir(dir.path()).absoluteFilePath("temp_config.json");
  {
    QFile file(configPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(minimal.dump()));
  }
  const auto full = readGeneratedConfigAnswer(
      work([=](SingboxNativeLibrary& b) { return b.generateConfig(configPath); }));
  ASSERT_TRUE(full.isRight());
  EXPECT_FALSE(Json::parse(full.right().toStdString())["route"]["rule_set"].empty());

  // Start: answered at once, then Starting and Started on the status port.
  ASSERT_EQ(work([=](SingboxNativeLibrary& b) { return b.start(configPath, true); }), "");
  ASSERT_TRUE(status.waitFor([](const QStringList& t) { return t.size() >= 2; }));
  EXPECT_EQ(SingboxStatus::fromEventText(status.texts()[0]), SingboxStatus::starting());
  EXPECT_EQ(SingboxStatus::fromEventText(status.texts()[1]), SingboxStatus::started());

  // Command streams start on the UI thread.
  PortRecorder stats(QStringLiteral("stats"));
  PortRecorder groups(QStringLiteral("groups"));
  PortRecorder active(QStringLiteral("active groups"));
  auto& uiBox = SingboxBindings::current();
  ASSERT_EQ(uiBox.startCommandClient(1, stats.number()), "");
  ASSERT_EQ(uiBox.startCommandClient(5, groups.number()), "");
  ASSERT_EQ(uiBox.startCommandClient(13, active.number()), "");
  EXPECT_NE(uiBox.startCommandClient(7, stats.number()), "");

  // Traffic through the mixed port: plain HTTP proxying (the client is told the connection ends
  // with the answer), SOCKS5 and a CONNECT tunnel.
  const QByteArray plain = plainProxyRequest(mixedPort, page.port());
  EXPECT_TRUE(plain.startsWith("HTTP/1.1 200")) << plain.toStdString();
  EXPECT_TRUE(plain.contains("\r\nConnection: close\r\n")) << plain.toStdString();
  EXPECT_EQ(bodyOf(plain), kMixedPortBody);
  EXPECT_EQ(fetch(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", mixedPort), page.port()),
            kMixedPortBody);
  EXPECT_EQ(fetch(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", mixedPort), page.port()),
            kMixedPortBody);
  EXPECT_EQ(fetchThroughConnect(mixedPort, page.port()), kMixedPortBody);

  // Statistics count the bytes that went through.
  ASSERT_TRUE(stats.waitFor([](const QStringList& t) {
    return !t.isEmpty() && SingboxStats::fromJsonText(t.last()).downlinkTotal() > 0;
  }));
  const auto counters = SingboxStats::fromJsonText(stats.texts().last());
  EXPECT_GT(counters.uplinkTotal(), 0);
  EXPECT_GE(counters.downlinkTotal(), 4 * kMixedPortBody.size());

  // Groups: the engine's selector over the minimal configuration's group, and the group itself.
  ASSERT_TRUE(groups.waitFor([](const QStringList& t) { return !t.isEmpty(); }));
  const auto initial = SingboxOutboundGroup::listFromJsonText(groups.texts().first());
  ASSERT_EQ(initial.size(), 2);
  EXPECT_EQ(initial[0].tag(), "select");
  EXPECT_EQ(initial[0].type(), ProxyType::selector);
  EXPECT_EQ(initial[0].selected(), "auto");
  EXPECT_EQ(initial[1],
            SingboxOutboundGroup(
                QStringLiteral("auto"), ProxyType::urltest, QStringLiteral("fast"),
                {SingboxOutboundGroupItem(QStringLiteral("fast"), ProxyType::vless, 0),
                 SingboxOutboundGroupItem(QStringLiteral("gone"), ProxyType::trojan, 0)}));

  // A URL test: the reachable member gets a real delay, the other one the timeout value.
  ASSERT_EQ(work([](SingboxNativeLibrary& b) { return b.urlTest(QStringLiteral("auto")); }), "");
  std::optional<QList<SingboxOutboundGroup>> tested;
  ASSERT_TRUE(groups.waitFor([&](const QStringList& t) {
    tested = lastGroups(t, [](const auto& g) {
      const auto* a = findGroup(g, "auto");
      return a && a->items()[0].urlTestDelay() > 0 && a->items()[1].urlTestDelay() > 0;
    });
    return tested.has_value();
  }));
  const auto* autoGroup = findGroup(*tested, "auto");
  EXPECT_LT(autoGroup->items()[0].urlTestDelay(), 65000);
  EXPECT_EQ(autoGroup->items()[1].urlTestDelay(), 65535);
  EXPECT_EQ(autoGroup->selected(), "fast");
  EXPECT_NE(work([](SingboxNativeLibrary& b) { return b.urlTest(QStringLiteral("nope")); }), "");

  // A second active-groups subscription; the first one's port closes and its stream stops.
  PortRecorder activeToo(QStringLiteral("active groups"));
  ASSERT_EQ(uiBox.startCommandClient(13, activeToo.number()), "");
  active.port().close();
  ASSERT_EQ(uiBox.stopCommandClient(13), "");

  // Selecting: the selector now uses "fast" directly.
  EXPECT_NE(work([](SingboxNativeLibrary& b) { return b.selectOutbound("auto", "fast"); }), "");
  EXPECT_NE(work([](SingboxNativeLibrary& b) { return b.selectOutbound("select", "nope"); }), "");
  ASSERT_EQ(work([](SingboxNativeLibrary& b) { return b.selectOutbound("select", "fast"); }), "");
  const auto selectedFast = [](const QList<SingboxOutboundGroup>& g) {
    const auto* s = findGroup(g, "select");
    return s && s->selected() == "fast";
  };
  ASSERT_TRUE(groups.waitFor(
      [&](const QStringList& t) { return lastGroups(t, selectedFast).has_value(); }));
  ASSERT_TRUE(activeToo.waitFor(
      [&](const QStringList& t) { return lastGroups(t, selectedFast).has_value(); }));
  const auto activeGroups = *lastGroups(activeToo.texts(), selectedFast);
  ASSERT_EQ(findGroup(activeGroups, "select")->items().size(), 1);
  EXPECT_EQ(findGroup(activeGroups, "select")->items()[0].tag(), "fast");
  EXPECT_GT(findGroup(activeGroups, "select")->items()[0].urlTestDelay(), 0);

  for (int command : {1, 5, 13}) EXPECT_EQ(uiBox.stopCommandClient(command), "");
  test::drainEvents();  // what was posted before the stops arrives now
  const qsizetype statsSeen = stats.texts().size();

  // Statistics go on only to a client that asks anew: once a fresh one has heard the next tick,
  // the stopped one would have heard it too.
  PortRecorder statsAgain(QStringLiteral("stats again"));
  ASSERT_EQ(uiBox.startCommandClient(1, statsAgain.number()), "");
  ASSERT_TRUE(statsAgain.waitFor([](const QStringList& t) { return !t.isEmpty(); }));
  EXPECT_EQ(stats.texts().size(), statsSeen) << "no statistics after the client stopped";
  EXPECT_EQ(uiBox.stopCommandClient(1), "");

  // Stop: Stopping and Stopped, and the mixed port is closed.
  ASSERT_EQ(work([](SingboxNativeLibrary& b) { return b.stop(); }), "");
  ASSERT_TRUE(status.waitFor([](const QStringList& t) { return t.size() >= 4; }));
  EXPECT_EQ(SingboxStatus::fromEventText(status.texts()[2]), SingboxStatus::stopping());
  EXPECT_EQ(SingboxStatus::fromEventText(status.texts()[3]), SingboxStatus::stopped());
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, mixedPort);
  EXPECT_FALSE(probe.waitForConnected(1000));

  QFile log(QDir(working).absoluteFilePath("box.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(
      log.readAll().contains("inbound connection to 127.0.0.1:" + QByteArray::number(page.port())));
}

}  // namespace
}  // namespace velmorin
