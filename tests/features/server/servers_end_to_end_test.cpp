// The catalogue end to end: server documents on the local backend, listed by the client, built
// into a configuration and connected through the real engine to real proxy servers on loopback.
#ifdef VELMORIN_REAL_ENGINE

#include "core/appwrite/appwrite_account.h"
#include "features/config/data/dynamic_config_service.h"
#include "features/connection/engine_connection.h"
#include "features/server/notifier/server_list.h"
#include "servers/local_http_server.h"
#include "servers/loopback_proxies.h"
#include "support/engine_library.h"
#include "support/local_backend.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::await;
using test::FakePlatform;

const QByteArray kPageBody = QByteArrayLiteral("hello through a listed server");

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

class ServersEndToEnd : public ::testing::Test, public test::EngineConnection {
 protected:
  static void SetUpTestSuite() {
    proxies = new testing::LoopbackProxies;
    proxyError = proxies->start();
    qputenv("SSL_CERT_FILE", proxies->certificateFile().toUtf8());
  }
  static void TearDownTestSuite() {
    delete proxies;
    proxies = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(proxyError.isEmpty()) << proxyError.toStdString();
    ASSERT_TRUE(home.isValid());
    openEngine(testing::shippedEnginePath());
    options.region = QStringLiteral("other");
    options.blockAds = false;
    options.bypassLan = false;  // the target is on loopback and must go through the proxy
    options.mixedPort = freePort();
    options.localDnsPort = freePort();
    options.connectionTestUrl = page.url(QStringLiteral("/generate_204"));
    buildRepository(std::make_shared<FakePlatform>(true));
  }
  void TearDown() override { closeEngine(); }

  bool connect(const QString& config) {
    statuses.clear();
    if (!await(repository->connect(config, options, false).run()).isRight()) return false;
    return QTest::qWaitFor([&] {
      return !statuses.isEmpty() && (statuses.last() == ConnectionStatus::connected() ||
                                     statuses.last().connectionFailure().has_value());
    }, 15000) && statuses.last() == ConnectionStatus::connected();
  }
  bool disconnect() {
    return await(repository->disconnect().run()).isRight() &&
           QTest::qWaitFor([&] { return !statuses.isEmpty() && statuses.last() == ConnectionStatus::disconnected(); }, 10000);
  }
  QByteArray fetchThroughMixedPort() {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), options.mixedPort));
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(page.url(QStringLiteral("/page")))));
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 15000);
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll()
                                                                     : "error: " + reply->errorString().toUtf8();
    reply->deleteLater();
    return body;
  }

  static inline testing::LoopbackProxies* proxies = nullptr;
  static inline QString proxyError;
  testing::LocalHttpServer page{[](const testing::LocalHttpServer::Request& r) {
    if (r.path == QLatin1String("/generate_204")) return testing::LocalHttpServer::Reply{204, {}};
    return testing::LocalHttpServer::Reply{200, kPageBody};
  }};
  test::LocalBackend local;
};

TEST_F(ServersEndToEnd, ListedServersConnectAlsoWhenTwoShareOneName) {
  // The premium server is listed in both collections: one id, one name, one tag before the mend.
  const QJsonObject premium{{QStringLiteral("$id"), QStringLiteral("7")}, {QStringLiteral("country"), QStringLiteral("Japan")},
                            {QStringLiteral("city"), QStringLiteral("Tokyo")}, {QStringLiteral("config"), proxies->vlessLink("jp")}};
  local.backend.putDocument(QStringLiteral("private_servers"), premium);
  local.backend.putDocument(QStringLiteral("public_servers"), premium);
  local.backend.putDocument(QStringLiteral("public_servers"),
                            {{QStringLiteral("$id"), QStringLiteral("103")}, {QStringLiteral("country"), QStringLiteral("Finland")},
                             {QStringLiteral("city"), QStringLiteral("Helsinki")}, {QStringLiteral("config"), proxies->trojanLink("fi")}});
  const QString email = QStringLiteral("premium@velmorin.test"), password = QStringLiteral("correct-horse-1");
  local.backend.addUser(email, password, QStringLiteral("Sample"), {QStringLiteral("premium")});
  const AppwriteClient client(local.config(std::make_shared<MemoryCookieStorage>()));
  await(AppwriteAccount(client).createEmailPasswordSession(email, password));

  const QList<ServerEntity> servers = await(fetchAndMergeServers(std::make_shared<AppwriteDatabases>(client)));
  ASSERT_EQ(servers.size(), 3);

  const DynamicConfigService builder;
  for (const ServerEntity& selected : {ServerEntity::automatic(), servers.last()}) {
    SCOPED_TRACE(selected.id().toStdString());
    ASSERT_TRUE(connect(builder.generateConfig(servers, selected, QStringLiteral("Automatic selection"))));
    EXPECT_EQ(fetchThroughMixedPort(), kPageBody);
    ASSERT_TRUE(disconnect());
  }
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
