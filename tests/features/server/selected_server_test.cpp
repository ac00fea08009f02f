// The selected server: its record in the secure store, the one-time move from the preferences,
// the step with the server list, and which changes its listeners hear of.

#include "core/preferences/shared_preferences.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "features/connection/connection_test_support.h"
#include "features/server/notifier/server_list.h"
#include "support/await_task.h"
#include "support/temp_secure_storage.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::await;

const QString kKey = QStringLiteral("selected_server");
const ServerEntity kBerlin(QStringLiteral("7"), QStringLiteral("DE"), QStringLiteral("Berlin"),
                           QStringLiteral("vless://x@192.0.2.7:443"));
const ServerEntity kOslo(QStringLiteral("8"), QStringLiteral("NO"), QStringLiteral("Oslo"),
                         QStringLiteral("trojan://pw@192.0.2.8:443"));
const QString kBerlinJson =
    QStringLiteral(R"({"id":"7","country":"DE","city":"Berlin","url":"vless://x@192.0.2.7:443"})");
const QString kOsloJson =
    QStringLiteral(R"({"id":"8","country":"NO","city":"Oslo","url":"trojan://pw@192.0.2.8:443"})");

// A run with its own secure store and preference file, and a server list the test publishes.
class ServersSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    log = test::LogRecorder::install();
    secure = test::secureStorageIn(dir);
  }
  void TearDown() override {
    subscription.cancel();
    container.reset();
    test::LogRecorder::uninstall();
  }

  /// Forgets the last run: its container, stores, list and log.
  void restart() {
    subscription.cancel();
    container.reset();
    secure->deleteAll();
    servers = std::make_shared<StreamController<QList<ServerEntity>>>();
    log->lines.clear();
  }
  /// Starts the container with what the stores hold before the run.
  void start(std::optional<QString> stored, std::optional<QString> preference = std::nullopt) {
    if (stored) secure->write(kKey, *stored);
    const QString folder = dir.path();
    if (preference) {
      const auto prefs = await(PreferenceStore::load(folder));
      ASSERT_TRUE(await(prefs->setString(kKey, *preference)));
    }
    auto servers = this->servers;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        secureStorageProvider.overrideWithValue(secure),
        serverListProvider.overrideWith([servers](Ref) { return servers->stream(); })});
    subscription = container->listen(selectedServerNotifierProvider,
                                     [this](const ServerEntity& s) { heard << s; });
  }
  /// Lets the restore (and the list's sync) run.
  void settle() {
    await(container->future(sharedPreferencesProvider));
    test::drainEvents();
  }
  ServerEntity selected() { return container->read(selectedServerNotifierProvider); }
  SelectedServerNotifier& selection() {
    return container->notifier(selectedServerNotifierProvider);
  }
  std::optional<QString> preference() {
    return await(container->future(sharedPreferencesProvider))->getString(kKey);
  }

  QTemporaryDir dir;
  std::shared_ptr<test::LogRecorder> log;
  std::shared_ptr<SecureStorage> secure;
  std::shared_ptr<StreamController<QList<ServerEntity>>> servers =
      std::make_shared<StreamController<QList<ServerEntity>>>();
  std::unique_ptr<ProviderContainer> container;
  ProviderSubscription subscription;
  QList<ServerEntity> heard;
};

TEST_F(ServersSelection, RestoresMovesAndFollowsTheList) {
  const ServerEntity berlinMoved(QStringLiteral("7"), QStringLiteral("DE"),
                                 QStringLiteral("Potsdam"), kBerlin.url());
  const QString berlinMovedJson = QStringLiteral(
      R"({"id":"7","country":"DE","city":"Potsdam","url":"vless://x@192.0.2.7:443"})");
  const struct Case {
    const char* name;
    std::optional<QString> stored, preference;
    std::optional<QList<ServerEntity>> list;
    ServerEntity expected;
    std::optional<QString> storedAfter;
    const char* logged;
  } cases[] = {
      {"nothing stored", {}, {}, {}, ServerEntity::automatic(), {}, ""},
      {"only the preference: moved",
       {},
       kBerlinJson,
       {},
       kBerlin,
       kBerlinJson,
       "INFO app: Selected server migrated to secure storage, pref removed"},
      {"both: the secure store wins",
       kOsloJson,
       kBerlinJson,
       {},
       kOslo,
       kOsloJson,
       "INFO app: Restored selected server: 8"},
      {"gone from the list: automatic, record deleted",
       kBerlinJson,
       {},
       QList<ServerEntity>{kOslo},
       ServerEntity::automatic(),
       {},
       "INFO app: Selected server 7 is no longer available, falling back to automatic selection"},
      {"changed in the list: taken and stored",
       kBerlinJson,
       {},
       QList<ServerEntity>{kOslo, berlinMoved},
       berlinMoved,
       berlinMovedJson,
       ""},
      {"an empty list changes nothing",
       kBerlinJson,
       {},
       QList<ServerEntity>{},
       kBerlin,
       kBerlinJson,
       ""},
      {"stored automatic choice ignored",
       QStringLiteral(R"({"id":"AUTO","country":"","city":"","url":""})"),
       {},
       {},
       ServerEntity::automatic(),
       QStringLiteral(R"({"id":"AUTO","country":"","city":"","url":""})"),
       ""},
      {"not JSON",
       QStringLiteral("{7"),
       {},
       {},
       ServerEntity::automatic(),
       QStringLiteral("{7"),
       "WARNING app: Failed to restore selected server: "},
      {"id not text",
       QStringLiteral(R"({"id":7})"),
       {},
       {},
       ServerEntity::automatic(),
       QStringLiteral(R"({"id":7})"),
       "WARNING app: Failed to restore selected server: "},
      {"absent and null members are empty",
       QStringLiteral(R"({"id":"9","city":null})"),
       {},
       {},
       ServerEntity(QStringLiteral("9"), {}, {}, {}),
       QStringLiteral(R"({"id":"9","city":null})"),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    start(c.stored, c.preference);
    if (c.list) servers->add(*c.list);
    settle();
    // The restore moves the record on a worker.
    ASSERT_TRUE(test::waitUntil([&] {
      return selected() == c.expected && secure->read(kKey) == c.storedAfter &&
             preference() == std::nullopt &&
             (!*c.logged || log->contains(QString::fromUtf8(c.logged)));
    }));
    EXPECT_EQ(selected(), c.expected);
    EXPECT_EQ(secure->read(kKey), c.storedAfter);
    EXPECT_EQ(preference(), std::nullopt);
    if (*c.logged) {
      EXPECT_TRUE(log->contains(QString::fromUtf8(c.logged)))
          << log->lines.join('\n').toStdString();
    }
  }
}

TEST_F(ServersSelection, AListThatArrivesAfterTheRestoreIsComparedToo) {
  start(kBerlinJson);
  settle();
  ASSERT_TRUE(test::waitUntil([&] { return selected() == kBerlin; }));
  servers->add({kOslo});
  settle();
  ASSERT_TRUE(test::waitUntil([&] { return secure->read(kKey) == std::nullopt; }));
  EXPECT_EQ(selected(), ServerEntity::automatic());
  EXPECT_EQ(secure->read(kKey), std::nullopt);
}

TEST_F(ServersSelection, APickBeforeTheRestoreEndsIsKept) {
  start(kBerlinJson);
  selection().select(kOslo);
  settle();
  ASSERT_TRUE(test::waitUntil([&] { return secure->read(kKey) == kOsloJson; }));
  settle();
  EXPECT_EQ(selected(), kOslo);
  EXPECT_EQ(secure->read(kKey), kOsloJson);
}

TEST_F(ServersSelection, ListenersHearOfEveryNewRecordAndTheStoreFollows) {
  start(std::nullopt);
  settle();
  heard.clear();
  const QList<ServerEntity> first{kBerlin, kOslo};
  selection().select(first[0]);
  selection().select(first[0]);  // the same record again: nothing new
  EXPECT_EQ(heard.size(), 1);
  EXPECT_EQ(secure->read(kKey), kBerlinJson);

  // The same server from a reloaded list is a new record.
  const ServerEntity reloaded(kBerlin.id(), kBerlin.country(), kBerlin.city(), kBerlin.url());
  selection().select(reloaded);
  EXPECT_EQ(heard.size(), 2);

  // Only the exact id "AUTO" is the automatic choice.
  const ServerEntity lowerAuto(QStringLiteral("auto"), {}, {}, {});
  selection().select(lowerAuto);
  EXPECT_EQ(secure->read(kKey), QStringLiteral(R"({"id":"auto","country":"","city":"","url":""})"));
  selection().select(ServerEntity::automatic());
  EXPECT_EQ(secure->read(kKey), std::nullopt);
  EXPECT_EQ(heard.size(), 4);

  // A store that cannot be written leaves the selection as chosen.
  QFile::remove(secure->filePath());
  ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("secure")));
  QFile blocker(dir.filePath(QStringLiteral("secure")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  selection().select(kOslo);
  EXPECT_EQ(selected(), kOslo);
  EXPECT_TRUE(log->contains(QStringLiteral("WARNING app: Failed to persist selected server: ")));
}

}  // namespace
}  // namespace velmorin
