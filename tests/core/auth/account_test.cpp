// The signed-in user and the account operations against the local backend peer: restore,
// sign-in, registration, sign-out, deletion, mails, and the binding of sessions to this device.

#include "build_settings.h"
#include "core/appwrite/appwrite_account.h"
#include "core/appwrite/cookie_storage.h"
#include "core/appwrite/persistent_cookie_jar.h"
#include "core/auth/auth_notice.h"
#include "core/auth/current_user.h"
#include "core/auth/device_sessions.h"
#include "core/preferences/shared_preferences.h"
#include "core/storage/secure_storage.h"
#include "core/storage/secure_storage_provider.h"
#include "features/auth/notifier/account_effects_override.h"
#include "features/connection/connection_test_support.h"
#include "features/server/notifier/server_list.h"
#include "support/await_task.h"
#include "support/local_backend.h"
#include "support/wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

namespace velmorin {
namespace {

using test::await;
using test::LocalBackend;

const QString kEmail = QStringLiteral("user@velmorin.test");
const QString kPassword = QStringLiteral("correct-horse-1");

// One run of the client: its own cookies, secure store and device, against the shared backend.
struct ClientRun {
  ClientRun(LocalBackend& local, const QString& folder, const QString& deviceDir,
            bool offline = false,
            std::shared_ptr<CookieStorage> cookies = std::make_shared<MemoryCookieStorage>(),
            std::function<std::shared_ptr<AppwriteAccount>(AppwriteClient)> account = nullptr)
      : secure(std::make_shared<SecureStorage>(
            folder + QStringLiteral("/secure/secure.bin"),
            DataProtector(folder + QStringLiteral("/keys/k.key"), settings::kDpapiEntropy))),
        cookies(cookies),
        client(local.config(cookies)) {
    std::vector<Override> overrides{
        sharedPreferencesProvider.overrideWith(
            [folder](Ref) { return loadSharedPreferences(folder); }),
        secureStorageProvider.overrideWithValue(secure),
        appwriteClientProvider.overrideWithValue(client),
        deviceIdentityProvider.overrideWithValue(
            std::make_shared<DeviceIdentity>(deviceDir, MachineIdSource())),
        accountEffectsOverride(),
        serverListProvider.overrideWith([this](Ref) {
          ++serverListBuilds;
          return StreamController<QList<ServerEntity>>::behavior({}).stream();
        })};
    if (account) overrides.push_back(appwriteAccountProvider.overrideWithValue(account(client)));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    if (offline) container->notifier(appwriteOfflineModeProvider).set(true);
    await(container->future(sharedPreferencesProvider));
    serverList = container->listen(serverListProvider, [](const auto&) {});
    userSub = container->listen(currentUserProvider, [](const auto&) {});
  }

  CurrentUser& user() { return container->notifier(currentUserProvider); }
  AsyncValue<std::optional<AppwriteUser>> state() { return container->read(currentUserProvider); }
  // Waits for the restore (or an operation) to settle.
  AsyncValue<std::optional<AppwriteUser>> settled() {
    EXPECT_TRUE(test::waitUntil([&] { return !state().isLoading(); }));
    return state();
  }
  std::optional<AppwriteUser> signedIn() {
    const auto s = settled();
    return s.hasValue() ? *s.valueOrNull() : std::nullopt;
  }

  std::shared_ptr<SecureStorage> secure;
  std::shared_ptr<CookieStorage> cookies;
  AppwriteClient client;
  int serverListBuilds = 0;
  std::unique_ptr<ProviderContainer> container;
  ProviderSubscription serverList;
  ProviderSubscription userSub;
};

template <typename T>
AnyError failureOf(QCoro::Task<T> task) {
  try {
    await(std::move(task));
  } catch (...) {
    return AnyError::current();
  }
  ADD_FAILURE() << "the operation did not fail";
  return AnyError();
}

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    userId = local.backend.addUser(kEmail, kPassword, QStringLiteral("Sample"));
  }

  std::unique_ptr<ClientRun> run(const QString& name = QStringLiteral("a"), bool offline = false,
                                 const QString& device = QStringLiteral("device")) {
    return std::make_unique<ClientRun>(local, dir.filePath(name), dir.filePath(device), offline);
  }
  QJsonObject prefs() {
    return local.backend.user(userId)->value(QStringLiteral("prefs")).toObject();
  }
  QMap<QString, QString> bindings() {
    return readDeviceSessions(prefs().value(QStringLiteral("device_sessions")));
  }

  QTemporaryDir dir;
  LocalBackend local;
  QString userId;
};

TEST_F(AccountTest, SignInRestoreAndSignOut) {
  auto first = run();
  EXPECT_EQ(first->signedIn(), std::nullopt);  // no stored session: the restore is refused with 401
  first->container->notifier(authNoticeProvider).markSessionExpired();
  first->secure->write(QStringLiteral("last_active_endpoint"), QStringLiteral("stale"));
  const int builds = first->serverListBuilds;

  // Wrong password: error without user, notice and catalogue untouched.
  const AnyError wrong = failureOf(first->user().login(kEmail, QStringLiteral("wrong-password")));
  ASSERT_TRUE(wrong.as<AppwriteException>());
  EXPECT_EQ(wrong.as<AppwriteException>()->code(), 401);
  EXPECT_TRUE(first->state().hasError());
  EXPECT_FALSE(first->state().valueOrNull() && *first->state().valueOrNull());
  EXPECT_EQ(first->container->read(authNoticeProvider), AuthNoticeType::sessionExpired);
  EXPECT_EQ(first->serverListBuilds, builds);

  await(first->user().login(kEmail, kPassword));
  ASSERT_TRUE(first->signedIn());
  EXPECT_EQ(first->signedIn()->id, userId);
  EXPECT_EQ(first->container->read(authNoticeProvider), AuthNoticeType::none);
  EXPECT_EQ(first->secure->read(QStringLiteral("last_active_endpoint")), local.endpoint());
  EXPECT_TRUE(test::waitUntil([&] { return first->serverListBuilds > builds; }));

  // Signing in again while signed in: the earlier session is deleted first.
  await(first->user().login(kEmail, kPassword));
  EXPECT_EQ(local.backend.sessionCount(userId), 1);

  // A second run with the same cookies restores the session.
  auto second =
      std::make_unique<ClientRun>(local, dir.filePath(QStringLiteral("b")),
                                  dir.filePath(QStringLiteral("device")), false, first->cookies);
  ASSERT_TRUE(second->signedIn());
  EXPECT_EQ(second->signedIn()->email, kEmail);

  await(first->user().logout());
  EXPECT_EQ(first->signedIn(), std::nullopt);
  EXPECT_FALSE(first->state().hasError());
  EXPECT_EQ(first->secure->read(QStringLiteral("last_active_endpoint")), std::nullopt);
  EXPECT_EQ(local.backend.sessionCount(userId), 0);

  // Signing out with a session that is already gone still ends signed out.
  await(second->user().logout());
  EXPECT_EQ(second->signedIn(), std::nullopt);
  EXPECT_FALSE(second->state().hasError());
}

TEST_F(AccountTest, RestoreRefusalsAndOffline) {
  {
    // Signed out is no warning, also with the endpoint the backend connection stores at every
    // connect; a stored session the backend refuses is one.
    const auto log = test::LogRecorder::install();
    auto refused = run(QStringLiteral("refused"));
    EXPECT_EQ(refused->signedIn(), std::nullopt);
    refused->secure->write(QStringLiteral("last_active_endpoint"), local.endpoint());
    refused->container->invalidate(currentUserProvider);
    EXPECT_EQ(refused->signedIn(), std::nullopt);
    EXPECT_FALSE(log->contains(QStringLiteral("WARNING"))) << log->lines.join('\n').toStdString();
    EXPECT_TRUE(log->contains(QStringLiteral("No session to restore: signed out.")))
        << log->lines.join('\n').toStdString();
    EXPECT_FALSE(refused->client.holdsSession());

    // A session cookie whose session the backend no longer knows.
    PersistentCookieJar jar(refused->cookies);
    jar.setCookiesFromUrl(
        {QNetworkCookie("a_session_" + refused->client.config().projectId.toUtf8(), "gone")},
        QUrl(local.endpoint()));
    EXPECT_TRUE(refused->client.holdsSession());
    refused->secure->write(QStringLiteral("last_active_endpoint"), local.endpoint());
    refused->container->invalidate(currentUserProvider);
    EXPECT_EQ(refused->signedIn(), std::nullopt);
    EXPECT_EQ(refused->secure->read(QStringLiteral("last_active_endpoint")), std::nullopt);
    EXPECT_TRUE(log->contains(QStringLiteral("WARNING auth: Invalid session on startup (401)")))
        << log->lines.join('\n').toStdString();
    test::LogRecorder::uninstall();
  }
  {
    local.host.setFault(local.listener,
                        peers::EndpointFault::error(500, QStringLiteral("general_unknown")));
    auto failing = run(QStringLiteral("failing"));
    failing->secure->write(QStringLiteral("last_active_endpoint"), local.endpoint());
    failing->container->invalidate(currentUserProvider);
    const auto state = failing->settled();
    ASSERT_TRUE(state.hasError());
    EXPECT_FALSE(state.hasValue());
    EXPECT_EQ(failing->secure->read(QStringLiteral("last_active_endpoint")), local.endpoint());
    local.host.clearFaults();
  }
  {
    auto offline = run(QStringLiteral("offline"), true);
    offline->container->invalidate(currentUserProvider);
    EXPECT_EQ(offline->signedIn(), std::nullopt);
    auto sessions = offline->container->listen(userSessionsProvider, [](const auto&) {});
    EXPECT_TRUE(await(offline->container->future(userSessionsProvider)).isEmpty());
  }
}

TEST_F(AccountTest, RegistrationMailsTheVerificationLinkWithOrigin) {
  auto r = run();
  r->signedIn();
  local.backend.putDocument(
      QStringLiteral("domains"),
      {{QStringLiteral("$id"), QStringLiteral("www_service")},
       {QStringLiteral("host"), QStringLiteral("https://site.velmorin.test/")}});
  await(r->user().registerUser(QStringLiteral("new@velmorin.test"), kPassword,
                               QStringLiteral("New")));
  ASSERT_TRUE(r->signedIn());
  EXPECT_EQ(r->signedIn()->email, QStringLiteral("new@velmorin.test"));
  ASSERT_EQ(local.backend.mails().size(), 1);
  const QUrl link(local.backend.mails().first().link);
  EXPECT_EQ(link.host(), QStringLiteral("site.velmorin.test"));
  EXPECT_EQ(link.path(), QStringLiteral("/auth/verify"));
  EXPECT_EQ(QUrlQuery(link).queryItemValue(QStringLiteral("origin"), QUrl::FullyDecoded),
            local.endpoint());
  EXPECT_EQ(r->client.locale(), QStringLiteral("en"));

  await(r->user().recoveryPassword(kEmail));
  ASSERT_EQ(local.backend.mails().size(), 2);
  const QUrl recovery(local.backend.mails().last().link);
  EXPECT_EQ(recovery.path(), QStringLiteral("/auth/password/reset-password.html"));
  EXPECT_EQ(QUrlQuery(recovery).queryItemValue(QStringLiteral("origin"), QUrl::FullyDecoded),
            local.endpoint());

  // An address that exists already: error, rethrown.
  const AnyError taken = failureOf(r->user().registerUser(kEmail, kPassword, QStringLiteral("x")));
  ASSERT_TRUE(taken.as<AppwriteException>());
  EXPECT_EQ(taken.as<AppwriteException>()->code(), 409);
  EXPECT_TRUE(r->state().hasError());
}

TEST_F(AccountTest, PublicSiteHost) {
  const struct {
    const char* value;
    const char* host;
  } cases[] = {
      {"https://site.velmorin.test/", "site.velmorin.test"},
      {"HTTP://site.velmorin.test", "site.velmorin.test"},
      {"site.velmorin.test/auth/x", "site.velmorin.test"},  // a path is not joined to the host
      {"  https:///  ", ""},
      {"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(publicSiteHostOf(QString::fromUtf8(c.value)), QString::fromUtf8(c.host)) << c.value;
}

TEST_F(AccountTest, MailsNeedAConnectedClient) {
  QTemporaryDir folder;
  ProviderContainer container(std::vector<Override>{
      sharedPreferencesProvider.overrideWith(
          [p = folder.path()](Ref) { return loadSharedPreferences(p); }),
      appwriteClientProvider.overrideWith([](Ref) -> QCoro::Task<AppwriteClient> {
        throw AppwriteConnectionException(QStringLiteral("no stage connected"));
        co_return AppwriteClient();
      })});
  await(container.future(sharedPreferencesProvider));
  EXPECT_THROW(await(container.future(appwriteClientProvider)), std::exception);
  auto sub = container.listen(currentUserProvider, [](const auto&) {});
  EXPECT_THROW(await(container.notifier(currentUserProvider).sendVerificationEmail()),
               std::exception);
  EXPECT_TRUE(local.backend.mails().isEmpty());
}

TEST_F(AccountTest, AccountChangesAndDeletion) {
  auto r = run();
  await(r->user().login(kEmail, kPassword));
  await(r->user().updateName(QStringLiteral("Renamed")));
  EXPECT_EQ(r->signedIn()->name, QStringLiteral("Renamed"));
  EXPECT_THROW(await(r->user().updatePassword(QStringLiteral("new-password-1"),
                                              QStringLiteral("wrong-old"))),
               AppwriteException);
  EXPECT_TRUE(r->state().hasError());
  EXPECT_EQ((*r->state().valueOrNull())->name, QStringLiteral("Renamed"));  // previous user kept
  await(r->user().updateEmail(QStringLiteral("moved@velmorin.test"), kPassword));
  EXPECT_EQ(r->signedIn()->email, QStringLiteral("moved@velmorin.test"));

  // Deletion refused by the function (no valid session): the status and code are named.
  auto other = run(QStringLiteral("other"));
  await(other->user().deleteAccount());
  const auto refused = other->settled();
  ASSERT_TRUE(refused.hasError());
  EXPECT_EQ(refused.errorOrNull()->toString(),
            QStringLiteral("Account deletion failed: status=completed, code=401"));

  await(r->user().deleteAccount());
  EXPECT_EQ(r->signedIn(), std::nullopt);
  EXPECT_FALSE(r->state().hasError());
  EXPECT_FALSE(local.backend.user(userId));
}

// Counts the preference writes whose answers came back: the device binding ends with one.
class CountedPrefsWrites final : public AppwriteAccount {
 public:
  CountedPrefsWrites(AppwriteClient client, std::shared_ptr<int> written)
      : AppwriteAccount(std::move(client)), written_(std::move(written)) {}
  QCoro::Task<AppwriteUser> updatePrefs(QJsonObject prefs) override {
    AppwriteUser user = co_await AppwriteAccount::updatePrefs(prefs);
    ++*written_;
    co_return user;
  }

 private:
  std::shared_ptr<int> written_;
};

TEST_F(AccountTest, TwoSignInsOnOneDeviceLeaveOneBoundSession) {
  auto first = run(QStringLiteral("first"));
  await(first->user().login(kEmail, kPassword));
  ASSERT_TRUE(test::waitUntil([&] { return bindings().size() == 1; }));
  const QString firstSession = bindings().first();

  // Another computer with the same system and client: its session is bound to its own id.
  auto elsewhere = run(QStringLiteral("elsewhere"), false, QStringLiteral("elsewhere-device"));
  await(elsewhere->user().login(kEmail, kPassword));
  ASSERT_TRUE(test::waitUntil([&] { return bindings().size() == 2; }));
  EXPECT_EQ(local.backend.sessionCount(userId), 2);

  // The same computer signs in once more with fresh cookies: its earlier session goes.
  const auto bound = std::make_shared<int>(0);
  auto again = std::make_unique<ClientRun>(
      local, dir.filePath(QStringLiteral("again")), dir.filePath(QStringLiteral("device")), false,
      std::make_shared<MemoryCookieStorage>(),
      [bound](AppwriteClient c) -> std::shared_ptr<AppwriteAccount> {
        return std::make_shared<CountedPrefsWrites>(c, bound);
      });
  await(again->user().login(kEmail, kPassword));
  // Until the binding's write came back (not only reached the backend): the binding has ended.
  ASSERT_TRUE(test::waitUntil([&] { return *bound == 1; }));
  EXPECT_FALSE(bindings().values().contains(firstSession));
  EXPECT_EQ(local.backend.sessionCount(userId), 2);  // the other computer's session stays
  EXPECT_EQ(bindings().size(), 2);
}

TEST_F(AccountTest, BindingKeepsOtherPreferencesAndHealsAnInvalidRecord) {
  auto r = run();
  await(r->user().login(kEmail, kPassword));
  ASSERT_TRUE(test::waitUntil([&] { return bindings().size() == 1; }));
  for (const QString& invalid : {QStringLiteral("{not json"), QStringLiteral("[\"a\"]")}) {
    AppwriteAccount account(r->client);
    await(account.updatePrefs(
        {{QStringLiteral("device_sessions"), invalid}, {QStringLiteral("theme"), 3}}));
    EXPECT_TRUE(readDeviceSessions(QJsonValue(invalid)).isEmpty());
    await(bindDeviceAndPruneSessions(r->container.get()));
    EXPECT_EQ(bindings().size(), 1) << invalid.toStdString();
    EXPECT_EQ(prefs().value(QStringLiteral("theme")).toInt(), 3);
  }
  EXPECT_EQ(writeDeviceSessions({{QStringLiteral("a"), QStringLiteral("b")}}),
            QStringLiteral("{\"a\":\"b\"}"));
  EXPECT_EQ(readDeviceSessions(QJsonValue(QStringLiteral("{\"a\":\"b\",\"c\":1}"))).size(), 1);
}

// Reading the preferences fails; writes are counted.
class UnreadablePrefs final : public AppwriteAccount {
 public:
  using AppwriteAccount::AppwriteAccount;
  QCoro::Task<QJsonObject> getPrefs() override {
    throw AppwriteException(500, QStringLiteral("prefs unavailable"));
    co_return QJsonObject();
  }
  QCoro::Task<AppwriteUser> updatePrefs(QJsonObject prefs) override {
    ++writes;
    co_return co_await AppwriteAccount::updatePrefs(prefs);
  }
  static inline int writes = 0;
};

TEST_F(AccountTest, BindingNeverOverwritesPreferencesItCouldNotRead) {
  auto r = std::make_unique<ClientRun>(local, dir.filePath(QStringLiteral("r")),
                                       dir.filePath(QStringLiteral("device")), false,
                                       std::make_shared<MemoryCookieStorage>(),
                                       [](AppwriteClient c) -> std::shared_ptr<AppwriteAccount> {
                                         return std::make_shared<UnreadablePrefs>(c);
                                       });
  await(r->user().login(kEmail, kPassword));
  await(AppwriteAccount(r->client).updatePrefs({{QStringLiteral("theme"), 3}}));
  UnreadablePrefs::writes = 0;
  await(bindDeviceAndPruneSessions(r->container.get()));
  EXPECT_EQ(UnreadablePrefs::writes, 0);
  EXPECT_EQ(prefs().value(QStringLiteral("theme")).toInt(), 3);
}

TEST_F(AccountTest, DeviceIdIsStableAndHashed) {
  QTemporaryDir folder;
  DeviceIdentity fresh(folder.filePath(QStringLiteral("auth")), MachineIdSource());
  const auto id = fresh.id();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 64);
  EXPECT_EQ(DeviceIdentity(folder.filePath(QStringLiteral("auth")), MachineIdSource()).id(),
            id);  // read from device.id

  const MachineIdSource machine = [] { return QStringLiteral("win:0123456789abcdef"); };
  const auto fromMachine = DeviceIdentity(folder.filePath(QStringLiteral("none")), machine).id();
  EXPECT_NE(fromMachine, id);
  EXPECT_EQ(DeviceIdentity(folder.filePath(QStringLiteral("other")), machine).id(), fromMachine);
  EXPECT_EQ(fromMachine,
            QString::fromLatin1(QCryptographicHash::hash(
                                    QByteArray(settings::kDeviceIdSalt) + "win:0123456789abcdef",
                                    QCryptographicHash::Sha256)
                                    .toHex()));

  // An auth directory that cannot be written: a new id each time, never none.
  DeviceIdentity unwritable(QStringLiteral("/proc/velmorin-nowhere"), MachineIdSource());
  ASSERT_TRUE(unwritable.id());
  EXPECT_NE(DeviceIdentity(QStringLiteral("/proc/velmorin-nowhere"), MachineIdSource()).id(),
            unwritable.id());
}

// The calling-session check fails on the network after the deletion.
class UnreachableCheck final : public AppwriteAccount {
 public:
  using AppwriteAccount::AppwriteAccount;
  QCoro::Task<AppwriteSession> getSession(QString) override {
    throw AppwriteException::transport(HttpErrorKind::connectionError,
                                       QStringLiteral("unreachable"));
    co_return AppwriteSession();
  }
};

TEST_F(AccountTest, RevokingSessions) {
  auto here = std::make_unique<ClientRun>(local, dir.filePath(QStringLiteral("here")),
                                          dir.filePath(QStringLiteral("device")), false,
                                          std::make_shared<MemoryCookieStorage>(),
                                          [](AppwriteClient c) -> std::shared_ptr<AppwriteAccount> {
                                            return std::make_shared<UnreachableCheck>(c);
                                          });
  await(here->user().login(kEmail, kPassword));
  auto there = run(QStringLiteral("there"), false, QStringLiteral("there-device"));
  await(there->user().login(kEmail, kPassword));
  ASSERT_TRUE(test::waitUntil([&] { return bindings().size() == 2; }));
  auto hereSessions = here->container->listen(userSessionsProvider, [](const auto&) {});
  const QList<AppwriteSession> listed = await(here->container->future(userSessionsProvider));
  ASSERT_EQ(listed.size(), 2);
  const QString thereId = listed[0].current ? listed[1].id : listed[0].id;

  // Another device's session while the check cannot reach the backend: it cannot tell whether
  // this session survived, so the client signs out.
  EXPECT_TRUE(await(here->container->notifier(userSessionsProvider).revokeSession(thereId)));
  EXPECT_EQ(here->signedIn(), std::nullopt);
  EXPECT_EQ(local.backend.sessionCount(userId),
            0);  // the revoked one and, by the sign-out, its own

  // Another device's session checked by a reachable backend: still signed in.
  await(there->user().login(kEmail, kPassword));
  auto third = run(QStringLiteral("third"), false, QStringLiteral("third-device"));
  await(third->user().login(kEmail, kPassword));
  auto thereSessions = there->container->listen(userSessionsProvider, [](const auto&) {});
  const QString thirdId =
      await(AppwriteAccount(third->client).getSession(QStringLiteral("current"))).id;
  EXPECT_FALSE(await(there->container->notifier(userSessionsProvider).revokeSession(thirdId)));
  EXPECT_TRUE(there->signedIn());

  // The calling session itself, checked by a reachable backend: signed out.
  EXPECT_TRUE(await(
      there->container->notifier(userSessionsProvider)
          .revokeSession(
              await(AppwriteAccount(there->client).getSession(QStringLiteral("current"))).id)));
  EXPECT_EQ(there->signedIn(), std::nullopt);

  await(here->user().login(kEmail, kPassword));
  await(here->container->notifier(userSessionsProvider).revokeAllSessions());
  EXPECT_EQ(here->signedIn(), std::nullopt);
  EXPECT_EQ(local.backend.sessionCount(userId), 0);
}

// The session list is the signed-in user's: signing out and in as another user lists anew.
TEST_F(AccountTest, SessionListFollowsTheSignedInUser) {
  const QString otherEmail = QStringLiteral("other@velmorin.test");
  local.backend.addUser(otherEmail, kPassword);
  auto there = run(QStringLiteral("there"), false, QStringLiteral("there-device"));
  await(there->user().login(kEmail, kPassword));
  auto here = run();
  await(here->user().login(kEmail, kPassword));
  ASSERT_TRUE(test::waitUntil([&] { return bindings().size() == 2; }));
  auto sessions = here->container->listen(userSessionsProvider, [](const auto&) {});
  const auto count = [&] {
    const auto state = here->container->read(userSessionsProvider);
    return state.isLoading() || !state.hasValue() ? -1 : int(state.valueOrNull()->size());
  };
  EXPECT_TRUE(test::waitUntil([&] { return count() == 2; }));

  await(here->user().logout());
  EXPECT_TRUE(test::waitUntil([&] { return count() == 0; }));
  await(here->user().login(otherEmail, kPassword));
  EXPECT_TRUE(test::waitUntil([&] { return count() == 1; }));
  // A failed operation keeps the user, and the list with it.
  failureOf(here->user().updatePassword(QStringLiteral("new-password-1"),
                                        QStringLiteral("wrong-password")));
  EXPECT_EQ(count(), 1);
}

}  // namespace
}  // namespace velmorin
