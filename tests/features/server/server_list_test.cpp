// The server catalogue against the local backend: documents into servers, the two collections
// and their failures, and the realtime reloads with the connection's state.

#include "features/server/notifier/server_list.h"
#include "core/appwrite/appwrite_account.h"
#include "core/localization/translations.h"
#include "features/config/data/dynamic_config_service.h"
#include "support/await_task.h"
#include "support/local_backend.h"
#include "support/wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorin {
namespace {

using test::await;
using test::LocalBackend;

const QString kEmail = QStringLiteral("user@velmorin.test");
const QString kPassword = QStringLiteral("correct-horse-1");
const QString kPrivate = QStringLiteral("private_servers");
const QString kPublic = QStringLiteral("public_servers");

QJsonObject serverDocument(const QString& id, const QString& city = QStringLiteral("Berlin")) {
  return {{QStringLiteral("$id"), id},
          {QStringLiteral("country"), QStringLiteral("DE")},
          {QStringLiteral("city"), city},
          {QStringLiteral("config"), QStringLiteral("vless://x@h:1#") + id}};
}

QStringList idsOf(const QList<ServerEntity>& servers) {
  QStringList ids;
  for (const ServerEntity& s : servers) ids << s.id();
  return ids;
}

// Counts document-list calls and the most that ran at once.
class CountingDatabases : public AppwriteDatabases {
 public:
  using AppwriteDatabases::AppwriteDatabases;
  QCoro::Task<AppwriteDocumentList> listDocuments(QString databaseId, QString collectionId,
                                                  QStringList queries) override {
    ++calls;
    maxInFlight = std::max(maxInFlight, ++inFlight);
    AppwriteDocumentList list;
    try {
      list = co_await AppwriteDatabases::listDocuments(databaseId, collectionId, queries);
    } catch (...) {
      --inFlight;
      throw;
    }
    --inFlight;
    co_return list;
  }
  int calls = 0;
  int inFlight = 0;
  int maxInFlight = 0;
};

class ServersCatalogueTest : public ::testing::Test {
 protected:
  AppwriteClient client(bool premium) {
    AppwriteClient c(local.config(std::make_shared<MemoryCookieStorage>()));
    if (premium) {
      local.backend.addUser(kEmail, kPassword, QStringLiteral("Sample"),
                            {QStringLiteral("premium")});
      await(AppwriteAccount(c).createEmailPasswordSession(kEmail, kPassword));
    }
    return c;
  }
  QList<ServerEntity> fetch(const AppwriteClient& c) {
    return await(fetchAndMergeServers(std::make_shared<AppwriteDatabases>(c)));
  }

  LocalBackend local;
};

TEST(ServersEntity, DocumentsBecomeServers) {
  const ServerEntity full = ServerEntity::fromAppwriteDocument(serverDocument(QStringLiteral("7")));
  EXPECT_EQ(full, ServerEntity(QStringLiteral("7"), QStringLiteral("DE"), QStringLiteral("Berlin"),
                               QStringLiteral("vless://x@h:1#7")));
  const ServerEntity bare = ServerEntity::fromAppwriteDocument(
      {{QStringLiteral("$id"), QStringLiteral("9")}, {QStringLiteral("city"), QJsonValue::Null}});
  EXPECT_EQ(bare, ServerEntity(QStringLiteral("9"), QStringLiteral("Unknown"),
                               QStringLiteral("Unknown"), QString()));
  for (const char* field : {"country", "city", "config"}) {
    QJsonObject document = serverDocument(QStringLiteral("7"));
    document.insert(QLatin1String(field), 5);
    EXPECT_THROW(ServerEntity::fromAppwriteDocument(document), std::invalid_argument) << field;
  }
}

TEST(ServersEntity, DisplayNamesAndPremiumIds) {
  const auto t = Translations::build();
  const struct {
    const char *id, *country, *city, *name;
  } names[] = {{"7", "DE", "Berlin", "7: DE, Berlin"},
               {"7", "DE", "Unknown", "7: DE"},
               {"7", "DE", "", "7: DE"},
               {"7", "Unknown", "Unknown", "7: Unknown"},
               {"7", "", "Berlin", "7: , Berlin"},
               {"AUTO", "", "", "Automatic selection"},
               {"auto", "DE", "Berlin", "Automatic selection"}};
  for (const auto& n : names) {
    const ServerEntity entity(QString::fromUtf8(n.id), QString::fromUtf8(n.country),
                              QString::fromUtf8(n.city), {});
    EXPECT_EQ(entity.displayName(*t), QString::fromUtf8(n.name)) << n.name;
  }
  for (const char* id : {"99", "007", "-1", "0"})
    EXPECT_TRUE(ServerEntity(QString::fromUtf8(id), {}, {}, {}).isPremium()) << id;
  for (const char* id : {"100", "12a", "", "AUTO", "99999999999999999999"})
    EXPECT_FALSE(ServerEntity(QString::fromUtf8(id), {}, {}, {}).isPremium()) << id;
}

// Servers whose names give one outbound tag (the same document in both collections, names that
// differ only in punctuation) must still give an engine one outbound per tag.
TEST(ServersTags, AlikeNamesGiveDistinctTags) {
  const QString link = QStringLiteral("trojan://pw@192.0.2.1:443");
  const QList<ServerEntity> list{
      ServerEntity(QStringLiteral("7"), QStringLiteral("DE"), QStringLiteral("Bad-Ems"), link),
      ServerEntity(QStringLiteral("7"), QStringLiteral("DE"), QStringLiteral("Bad Ems"), link),
      ServerEntity(QStringLiteral("7"), QStringLiteral("DE"), QStringLiteral("Bad_Ems_2"), link)};
  // A draw that keeps the list's order.
  const DynamicConfigService builder([] { return quint64(0); });
  const QJsonObject config =
      QJsonDocument::fromJson(
          builder.generateConfig(list, ServerEntity::automatic(), QStringLiteral("Auto")).toUtf8())
          .object();
  QStringList tags;
  for (const QJsonValue& outbound : config.value(QStringLiteral("outbounds")).toArray())
    tags << outbound.toObject().value(QStringLiteral("tag")).toString();
  tags.sort();
  EXPECT_EQ(tags, (QStringList{"7__DE__Bad_Ems", "7__DE__Bad_Ems_2", "7__DE__Bad_Ems_3", "auto"}));
  QStringList members;
  for (const QJsonValue& tag : config.value(QStringLiteral("outbounds"))
                                   .toArray()
                                   .first()
                                   .toObject()
                                   .value(QStringLiteral("outbounds"))
                                   .toArray())
    members << tag.toString();
  members.sort();
  EXPECT_EQ(members, tags.first(3));

  // One chosen server keeps its tag as it is.
  const QJsonObject single =
      QJsonDocument::fromJson(
          builder.generateConfig(list, list[1], QStringLiteral("Auto")).toUtf8())
          .object();
  EXPECT_EQ(
      single.value(QStringLiteral("route")).toObject().value(QStringLiteral("final")).toString(),
      QStringLiteral("7__DE__Bad_Ems"));
}

TEST_F(ServersCatalogueTest, PrivateThenPublicAsTheAccountMayReadThem) {
  for (const char* id : {"3", "1"})
    local.backend.putDocument(kPrivate, serverDocument(QLatin1String(id)));
  for (const char* id : {"102", "101"})
    local.backend.putDocument(kPublic, serverDocument(QLatin1String(id)));

  // A guest is refused the private collection (401) and gets the public servers only.
  EXPECT_EQ(idsOf(fetch(client(false))), (QStringList{"102", "101"}));
  const AppwriteClient premium = client(true);
  EXPECT_EQ(idsOf(fetch(premium)), (QStringList{"3", "1", "102", "101"}));

  // A document that does not map empties its own collection only.
  local.backend.putDocument(
      kPublic, {{QStringLiteral("$id"), QStringLiteral("103")}, {QStringLiteral("city"), 12}});
  EXPECT_EQ(idsOf(fetch(premium)), (QStringList{"3", "1"}));

  // No backend at all: the empty list, not a failure.
  EXPECT_TRUE(fetch(AppwriteClient::unconfigured()).isEmpty());
}

TEST_F(ServersCatalogueTest, ListsAreCappedAtTheOldest) {
  for (int i = 0; i < 105; ++i)
    local.backend.putDocument(kPrivate, serverDocument(QString::number(1000 + i)));
  const QList<ServerEntity> servers = fetch(client(true));
  ASSERT_EQ(servers.size(), 100);
  EXPECT_EQ(servers.first().id(), QStringLiteral("1000"));
  EXPECT_EQ(servers.last().id(), QStringLiteral("1099"));
}

TEST_F(ServersCatalogueTest, RealtimeChangesReloadOneAtATimeUnlessTheConnectionIsBusy) {
  // Counts the changes the client has heard of, so that a check of what they did not cause
  // follows their arrival.
  struct CountingRealtime : AppwriteRealtime {
    using AppwriteRealtime::AppwriteRealtime;
    Stream<AppwriteRealtimeMessage> subscribe(QStringList channels) override {
      return AppwriteRealtime::subscribe(std::move(channels))
          .map([this](const AppwriteRealtimeMessage& m) {
            ++heard;
            return m;
          });
    }
    int heard = 0;
  };
  local.backend.putDocument(kPublic, serverDocument(QStringLiteral("101")));
  const AppwriteClient c = client(false);
  auto databases = std::make_shared<CountingDatabases>(c);
  auto realtime = std::make_shared<CountingRealtime>(c);
  VpnActivity status;
  QList<QList<ServerEntity>> lists;
  bool failed = false;
  auto subscription = serverListStream(databases, realtime, [&] { return status; })
                          .listen([&](const QList<ServerEntity>& l) { lists << l; },
                                  [&](const AnyError&, const StackTrace&) { failed = true; });
  ASSERT_TRUE(test::waitUntil(
      [&] { return lists.size() == 1 && local.backend.realtimeConnections() == 1; }));
  EXPECT_EQ(idsOf(lists[0]), QStringList{"101"});

  // Skipped while the connection is up or changing; a change of the state alone reloads nothing.
  int id = 200;
  for (const VpnActivity& busy :
       {VpnActivity{VpnActivity::Kind::up, QStringLiteral("CONNECTED")},
        VpnActivity{VpnActivity::Kind::switching, QStringLiteral("CONNECTING")},
        VpnActivity{VpnActivity::Kind::switching, QStringLiteral("DISCONNECTING")}}) {
    status = busy;
    const int before = databases->calls;
    const int heard = realtime->heard;
    local.backend.putDocument(kPublic, serverDocument(QString::number(id++)));
    ASSERT_TRUE(test::waitUntil([&] { return realtime->heard > heard; }));
    test::drainEvents();
    EXPECT_EQ(databases->calls, before) << busy.state.toStdString();
    EXPECT_EQ(lists.size(), 1);
  }
  status = VpnActivity{};
  test::drainEvents();
  EXPECT_EQ(lists.size(), 1);

  // Ten changes in a row: ten reloads, one after the other.
  for (int i = 0; i < 10; ++i)
    local.backend.putDocument(kPublic, serverDocument(QString::number(id++)));
  ASSERT_TRUE(test::waitUntil([&] { return lists.size() == 11; }));
  test::drainEvents();
  EXPECT_EQ(lists.size(), 11);
  EXPECT_EQ(databases->maxInFlight, 1);
  EXPECT_EQ(lists.last().size(), 14);
  EXPECT_FALSE(failed);

  subscription.cancel();
  EXPECT_TRUE(test::waitUntil([&] { return local.backend.realtimeConnections() == 0; }));
}

// Offline (an unconfigured client) the list is the empty one and stays so; an error of a live
// subscription ends the list with that error.
TEST_F(ServersCatalogueTest, OfflineGivesTheEmptyListAndASubscriptionErrorEndsIt) {
  struct FailingRealtime : AppwriteRealtime {
    using AppwriteRealtime::AppwriteRealtime;
    Stream<AppwriteRealtimeMessage> subscribe(QStringList) override { return controller.stream(); }
    StreamController<AppwriteRealtimeMessage> controller;
  };
  for (const bool offline : {true, false}) {
    SCOPED_TRACE(offline ? "offline" : "subscription error");
    const AppwriteClient c = offline ? AppwriteClient::unconfigured() : client(false);
    auto realtime = std::make_shared<FailingRealtime>(c);
    QList<QList<ServerEntity>> lists;
    QString error;
    bool done = false;
    auto subscription =
        serverListStream(std::make_shared<AppwriteDatabases>(c), realtime,
                         [] { return VpnActivity{}; })
            .listen([&](const QList<ServerEntity>& l) { lists << l; },
                    [&](const AnyError& e, const StackTrace&) { error = e.toString(); },
                    [&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return lists.size() == 1; }));
    EXPECT_TRUE(lists[0].isEmpty());
    realtime->controller.addError(AnyError::of(AppwriteException(403, QStringLiteral("refused"))));
    test::drainEvents();
    EXPECT_EQ(error.contains(QStringLiteral("refused")), !offline) << error.toStdString();
    EXPECT_EQ(done, !offline);
    EXPECT_EQ(lists.size(), 1);
  }
}

}  // namespace
}  // namespace velmorin
