// The premium watch: who had the label, who lost it, and what a loss does.

#include "features/auth/notifier/premium_expired_notice.h"

#include "core/appwrite/appwrite_account.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/storage/secure_storage_provider.h"
#include "features/connection/notifier/connection_control.h"
#include "features/server/notifier/server_list.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/temp_secure_storage.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorin {
namespace {

using namespace std::chrono_literals;

class ScriptedAccount : public AppwriteAccount {
 public:
  QCoro::Task<AppwriteUser> get() override {
    ++reads;
    if (!user)
      throw AppwriteException(QStringLiteral("missing scope"),
                              QStringLiteral("general_unauthorized_scope"), 401);
    co_return *user;
  }
  std::optional<AppwriteUser> user;
  int reads = 0;
};

class CountingControl : public ConnectionControl {
 public:
  QCoro::Task<std::optional<ConnectionFailure>> toggleConnection() override {
    co_return std::nullopt;
  }
  QCoro::Task<> disconnect() override {
    ++disconnects;
    co_return;
  }
  int disconnects = 0;
};

AppwriteUser userOf(const char* id, bool premium) {
  AppwriteUser u;
  u.id = QLatin1String(id);
  if (premium) u.labels = {QStringLiteral("premium")};
  return u;
}

class SubscriptionPremiumWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString folder = dir.path();
    int* builds = &serverListBuilds;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        clockProvider.overrideWithValue(&clock),
        secureStorageProvider.overrideWithValue(test::secureStorageIn(dir)),
        appwriteClientProvider.overrideWithValue(AppwriteClient::unconfigured()),
        appwriteAccountProvider.overrideWithValue(std::shared_ptr<AppwriteAccount>(account)),
        connectionControlProvider.overrideWithValue(std::shared_ptr<ConnectionControl>(control)),
        serverListProvider.overrideWith([builds](Ref) -> Stream<QList<ServerEntity>> {
          ++*builds;
          throw std::runtime_error("no server list in this test");
        }),
    });
    store = test::await(container->future(sharedPreferencesProvider));
    servers = std::make_unique<ProviderSubscription>(
        container->listen(serverListProvider, [](const auto&) {}));
    container->notifier(selectedServerNotifierProvider)
        .select(ServerEntity("7", "NL", "Amsterdam", "vless://x"));
  }
  void TearDown() override {
    watch.reset();
    servers.reset();
    container.reset();
  }

  void startWatch() {
    watch = std::make_unique<ProviderSubscription>(
        container->listen(premiumLabelWatcherProvider, [](const auto&) {}));
    settle();
  }
  // Runs the queued work (resumed coroutines); what waits for a worker is waited for by the test.
  void settle() { test::drainEvents(); }
  void threeHoursLater() {
    clock.advance(3h);
    settle();
  }
  std::optional<QString> remembered() const {
    return store->getString(QLatin1String(kLastPremiumLabelUserIdKey));
  }
  bool noticeRaised() { return container->read(premiumExpiredNoticeProvider); }
  bool lossHandled() {
    return control->disconnects == 1 && noticeRaised() &&
           container->read(selectedServerNotifierProvider) == ServerEntity::automatic() &&
           serverListBuilds == 2;
  }
  bool nothingHandled() {
    return control->disconnects == 0 && !noticeRaised() &&
           container->read(selectedServerNotifierProvider).id() == "7" && serverListBuilds == 1;
  }

  QTemporaryDir dir;
  FakeClock clock;
  std::shared_ptr<ScriptedAccount> account = std::make_shared<ScriptedAccount>();
  std::shared_ptr<CountingControl> control = std::make_shared<CountingControl>();
  int serverListBuilds = 0;
  std::unique_ptr<ProviderContainer> container;
  std::shared_ptr<PreferenceStore> store;
  std::unique_ptr<ProviderSubscription> servers;
  std::unique_ptr<ProviderSubscription> watch;
};

TEST_F(SubscriptionPremiumWatch, LosingTheLabelIsHandledOnceAndForgetsTheUser) {
  account->user = userOf("A", true);
  startWatch();
  ASSERT_TRUE(test::waitUntil([&] { return remembered() == QStringLiteral("A"); }));
  EXPECT_EQ(account->reads, 1);  // the check at start
  EXPECT_TRUE(nothingHandled());

  account->user = userOf("A", false);
  threeHoursLater();
  ASSERT_TRUE(test::waitUntil([&] { return lossHandled() && remembered() == std::nullopt; }));
  EXPECT_EQ(account->reads, 2);

  // The next checks see a user who is not remembered: nothing more happens.
  container->notifier(premiumExpiredNoticeProvider).clear();
  threeHoursLater();
  ASSERT_TRUE(test::waitUntil([&] { return account->reads == 3; }));
  settle();
  EXPECT_EQ(control->disconnects, 1);
  EXPECT_FALSE(noticeRaised());
}

TEST_F(SubscriptionPremiumWatch, OtherUsersAndSignedOutChecksChangeNothing) {
  test::await(store->setString(QLatin1String(kLastPremiumLabelUserIdKey), "A"));
  for (const auto& user :
       {std::optional<AppwriteUser>(userOf("B", false)), std::optional<AppwriteUser>()}) {
    account->user = user;
    const int reads = account->reads;
    if (!watch)
      startWatch();
    else
      threeHoursLater();
    ASSERT_TRUE(test::waitUntil([&] { return account->reads == reads + 1; }));
    settle();
    EXPECT_TRUE(nothingHandled());
    EXPECT_EQ(remembered(), QStringLiteral("A"));
  }
  EXPECT_EQ(account->reads, 2);
}

TEST_F(SubscriptionPremiumWatch, OfflineChecksReadNothing) {
  container->notifier(appwriteOfflineModeProvider).set(true);
  account->user = userOf("A", true);
  startWatch();
  threeHoursLater();
  EXPECT_EQ(account->reads, 0);
  EXPECT_EQ(remembered(), std::nullopt);
}

}  // namespace
}  // namespace velmorin
