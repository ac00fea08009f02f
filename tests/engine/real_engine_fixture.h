// The real engine on the client's own path against real proxy servers on loopback (Debian's v2ray
// and ss-server): a served page to reach through the engine's mixed port, and connects and
// disconnects that wait for the engine's status.
#pragma once

#ifdef VELMORIN_REAL_ENGINE

#include "features/connection/engine_connection.h"
#include "servers/local_http_server.h"
#include "servers/loopback_proxies.h"
#include "support/engine_library.h"
#include "support/free_port.h"
#include "support/wait.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace velmorin::test {

/// What the served page answers.
inline const QByteArray kPageBody = QByteArrayLiteral("hello through a real proxy");
/// The delay the engine reports for an outbound whose URL test timed out.
inline constexpr qint64 kTimeoutDelay = 65535;

using velmorin::testing::freePort;

/// The engine service on the shipped library with a repository (connect, disconnect and the
/// engine log come from EngineConnection), the proxy servers (`servers`, started once per run)
/// and the page.
class RealEngineFixture : public ::testing::Test, public EngineConnection {
 protected:
  // The servers start with the first suite and stop when the run ends: the engine keeps the
  // certificate it saw first for the whole process.
  static void SetUpTestSuite() {
    if (servers) return;
    servers = new velmorin::testing::LoopbackProxies;
    serverError = servers->start();
    // The engine trusts the servers' certificate as it would a public one. Set before the
    // library (and with it the Go runtime, which copies the environment) loads.
    qputenv("SSL_CERT_FILE", servers->certificateFile().toUtf8());
    struct Stop : ::testing::Environment {
      void TearDown() override {
        delete servers;
        servers = nullptr;
      }
    };
    ::testing::AddGlobalTestEnvironment(new Stop);
  }

  void SetUp() override {
    ASSERT_TRUE(serverError.isEmpty()) << serverError.toStdString();
    ASSERT_TRUE(home.isValid());
    openEngine(velmorin::testing::shippedEnginePath());
    options.region = QStringLiteral("other");
    options.logLevel = LogLevel::info;
    options.blockAds = false;
    options.bypassLan = false;  // the target is on loopback, and must go through the proxy
    options.mixedPort = freePort();
    options.localDnsPort = freePort();
    options.connectionTestUrl = page.url(QStringLiteral("/generate_204"));
    buildRepository(std::make_shared<FakePlatform>(true));
  }
  void TearDown() override { closeEngine(); }

  /// The page fetched through the mixed port, or the error text.
  QByteArray fetch(QNetworkProxy::ProxyType type) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(type, QStringLiteral("127.0.0.1"), options.mixedPort));
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(page.url(QStringLiteral("/page")))));
    (void)test::waitUntil([&] { return reply->isFinished(); });
    const QByteArray body = reply->error() == QNetworkReply::NoError
                                ? reply->readAll()
                                : "error: " + reply->errorString().toUtf8();
    reply->deleteLater();
    return body;
  }
  static inline velmorin::testing::LoopbackProxies* servers = nullptr;
  static inline QString serverError;
  velmorin::testing::LocalHttpServer page{[](const velmorin::testing::LocalHttpServer::Request& r) {
    if (r.path == QLatin1String("/generate_204"))
      return velmorin::testing::LocalHttpServer::Reply{204, {}};
    return velmorin::testing::LocalHttpServer::Reply{200, kPageBody};
  }};
};

}  // namespace velmorin::test

#endif  // VELMORIN_REAL_ENGINE
