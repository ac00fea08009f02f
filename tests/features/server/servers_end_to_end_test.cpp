// The catalogue end to end: server documents on the local backend, listed by the client, built
// into a configuration and connected through the real engine to real proxy servers on loopback.
#ifdef VELMORIN_REAL_ENGINE

#include "core/appwrite/appwrite_account.h"
#include "engine/real_engine_fixture.h"
#include "features/config/data/dynamic_config_service.h"
#include "features/server/notifier/server_list.h"
#include "support/local_backend.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::await;

class ServersEndToEnd : public test::RealEngineFixture {
 protected:
  test::LocalBackend local;
};

TEST_F(ServersEndToEnd, ListedServersConnectAlsoWhenTwoShareOneName) {
  // The premium server is listed in both collections: one id, one name, one tag before the mend.
  const QJsonObject premium{{QStringLiteral("$id"), QStringLiteral("7")},
                            {QStringLiteral("country"), QStringLiteral("Japan")},
                            {QStringLiteral("city"), QStringLiteral("Tokyo")},
                            {QStringLiteral("config"), servers->vlessLink("jp")}};
  local.backend.putDocument(QStringLiteral("private_servers"), premium);
  local.backend.putDocument(QStringLiteral("public_servers"), premium);
  local.backend.putDocument(QStringLiteral("public_servers"),
                            {{QStringLiteral("$id"), QStringLiteral("103")},
                             {QStringLiteral("country"), QStringLiteral("Finland")},
                             {QStringLiteral("city"), QStringLiteral("Helsinki")},
                             {QStringLiteral("config"), servers->trojanLink("fi")}});
  const QString email = QStringLiteral("premium@velmorin.test"),
                password = QStringLiteral("correct-horse-1");
  local.backend.addUser(email, password, QStringLiteral("Sample"), {QStringLiteral("premium")});
  const AppwriteClient client(local.config(std::make_shared<MemoryCookieStorage>()));
  await(AppwriteAccount(client).createEmailPasswordSession(email, password));

  const QList<ServerEntity> listed =
      await(fetchAndMergeServers(std::make_shared<AppwriteDatabases>(client)));
  ASSERT_EQ(listed.size(), 3);

  const DynamicConfigService builder;
  for (const ServerEntity& selected : {ServerEntity::automatic(), listed.last()}) {
    SCOPED_TRACE(selected.id().toStdString());
    ASSERT_TRUE(
        connect(builder.generateConfig(listed, selected, QStringLiteral("Automatic selection"))))
        << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), test::kPageBody);
    ASSERT_TRUE(disconnect());
  }
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
