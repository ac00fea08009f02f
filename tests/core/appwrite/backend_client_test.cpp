// The backend client against the local backend peer: every call as the API description has it,
// errors, cookies across client instances, the unconfigured client, realtime and TLS.

#include "core/appwrite/appwrite_account.h"
#include "core/appwrite/persistent_cookie_jar.h"
#include "servers/local_http_server.h"
#include "support/await_task.h"
#include "support/local_backend.h"

#include "build_paths.h"
#include "build_settings.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

namespace velmorin {
namespace {

// What the client says it is on the system the test runs on.
#ifdef Q_OS_WIN
const QByteArray kOrigin = "appwrite-windows://velmorinvpn";
// The system keeps the computer's name in the environment too.
QByteArray systemPart() { return "(Windows NT; " + qgetenv("COMPUTERNAME") + ")"; }
#else
const QByteArray kOrigin = "appwrite-linux://velmorinvpn";
QByteArray systemPart() { return "(Linux; " + QSysInfo::machineHostName().toUtf8() + ")"; }
#endif

using peers::EndpointFault;
using peers::PeerRequest;
using peers::TlsIdentity;
using test::await;
using test::LocalBackend;

const QString kEmail = QStringLiteral("user@velmorin.test");
const QString kPassword = QStringLiteral("correct-horse-1");

QJsonObject apiDescription() {
  QFile file(QString::fromUtf8(build_paths::kServersDir) +
             QStringLiteral("/api/open-api3-1.5.x-client.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(file.readAll()).object();
}

// The operation of the API description that a request was made for, after checking its path
// parameters, query names and JSON body against it; an empty text with a failure otherwise.
QString operationOf(const QJsonObject& api, const PeerRequest& request) {
  const QString path = request.path.mid(3);  // without "/v1"
  QString best;
  int bestParameters = 1000;
  const QJsonObject paths = api.value(QStringLiteral("paths")).toObject();
  for (auto it = paths.begin(); it != paths.end(); ++it) {
    QString pattern = QRegularExpression::escape(it.key());
    pattern.replace(QRegularExpression(QStringLiteral("\\\\\\{[^}]+\\\\\\}")),
                    QStringLiteral("[^/]+"));
    if (!QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')).match(path).hasMatch())
      continue;
    if (!it.value().toObject().contains(QString::fromLatin1(request.method.toLower()))) continue;
    const int parameters = static_cast<int>(it.key().count(QLatin1Char('{')));
    if (parameters < bestParameters) {
      best = it.key();
      bestParameters = parameters;
    }
  }
  if (best.isEmpty()) {
    ADD_FAILURE() << "no operation for " << request.method.constData() << " " << path.toStdString();
    return {};
  }
  const QJsonObject operation =
      paths.value(best).toObject().value(QString::fromLatin1(request.method.toLower())).toObject();
  QStringList queryNames;
  for (const QJsonValue& parameter : operation.value(QStringLiteral("parameters")).toArray())
    if (parameter.toObject().value(QStringLiteral("in")).toString() == QStringLiteral("query"))
      queryNames << parameter.toObject().value(QStringLiteral("name")).toString();
  for (const auto& [name, value] : request.query.queryItems(QUrl::FullyDecoded)) {
    QString bare = name;
    bare.remove(QStringLiteral("[]"));
    EXPECT_TRUE(queryNames.contains(bare))
        << "query " << name.toStdString() << " of " << best.toStdString();
    if (bare == QStringLiteral("queries"))
      EXPECT_TRUE(QJsonDocument::fromJson(value.toUtf8()).isObject())
          << "query text " << value.toStdString();
  }
  const QJsonObject schema = operation.value(QStringLiteral("requestBody"))
                                 .toObject()
                                 .value(QStringLiteral("content"))
                                 .toObject()
                                 .value(QStringLiteral("application/json"))
                                 .toObject()
                                 .value(QStringLiteral("schema"))
                                 .toObject();
  if (schema.isEmpty()) {
    EXPECT_TRUE(request.body.isEmpty()) << best.toStdString() << " takes no body";
  } else {
    EXPECT_EQ(request.header("content-type"), "application/json") << best.toStdString();
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
    for (const QString& key : body.keys())
      EXPECT_TRUE(properties.contains(key))
          << best.toStdString() << " has no " << key.toStdString();
    for (const QJsonValue& key : schema.value(QStringLiteral("required")).toArray())
      EXPECT_TRUE(body.contains(key.toString()))
          << best.toStdString() << " needs " << key.toString().toStdString();
  }
  return operation.value(QStringLiteral("operationId")).toString();
}

class BackendClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    userId = local.backend.addUser(kEmail, kPassword, QStringLiteral("Sample"));
  }

  AppwriteClient client(std::shared_ptr<CookieStorage> storage = nullptr) {
    return AppwriteClient(local.config(storage ? storage : this->storage));
  }

  void signIn(AppwriteClient c) {
    AppwriteAccount account(std::move(c));
    await(account.createEmailPasswordSession(kEmail, kPassword));
  }

  // The failure of `task`, which must fail with AppwriteException.
  template <typename T>
  static AppwriteException failureOf(QCoro::Task<T> task) {
    try {
      await(std::move(task));
    } catch (const AppwriteException& e) {
      return e;
    }
    ADD_FAILURE() << "the call did not fail with AppwriteException";
    return AppwriteException(-1, QString());
  }

  LocalBackend local;
  QString userId;
  std::shared_ptr<CookieStorage> storage = std::make_shared<MemoryCookieStorage>();
};

TEST_F(BackendClientTest, EveryCallIsTheOperationOfTheApiDescription) {
  const QJsonObject api = apiDescription();
  AppwriteClient c = client();
  c.setLocale(QStringLiteral("ru"));
  AppwriteAccount account(c);
  AppwriteDatabases databases(c);
  AppwriteFunctions functions(c);
  local.backend.putDocument(QStringLiteral("domains"),
                            {{QStringLiteral("$id"), QStringLiteral("www_service")},
                             {QStringLiteral("host"), QStringLiteral("site.test")}});
  const auto secretOf = [&](const QString& kind) {
    for (const auto& mail : local.backend.mails())
      if (mail.kind == kind) return mail.secret;
    return QString();
  };

  struct Call {
    const char* operation;
    std::function<QCoro::Task<>()> run;
  };
  const auto ignore = [](auto task) -> QCoro::Task<> { co_await std::move(task); };
  const std::vector<Call> calls = {
      {"accountCreate",
       [&] {
         return ignore(account.create(QStringLiteral("unique()"),
                                      QStringLiteral("new@velmorin.test"), kPassword,
                                      QStringLiteral("New")));
       }},
      {"accountCreateEmailPasswordSession",
       [&] { return ignore(account.createEmailPasswordSession(kEmail, kPassword)); }},
      {"accountGet", [&] { return ignore(account.get()); }},
      {"accountListSessions", [&] { return ignore(account.listSessions()); }},
      {"accountGetSession", [&] { return ignore(account.getSession(QStringLiteral("current"))); }},
      {"accountGetPrefs", [&] { return ignore(account.getPrefs()); }},
      {"accountUpdatePrefs",
       [&] {
         return ignore(
             account.updatePrefs({{QStringLiteral("device_sessions"), QStringLiteral("{}")}}));
       }},
      {"accountUpdateName", [&] { return ignore(account.updateName(QStringLiteral("Renamed"))); }},
      {"accountUpdatePassword",
       [&] { return ignore(account.updatePassword(kPassword, kPassword)); }},
      {"accountUpdateEmail", [&] { return ignore(account.updateEmail(kEmail, kPassword)); }},
      {"accountCreateVerification",
       [&] {
         return ignore(account.createVerification(QStringLiteral("https://site.test/auth/verify")));
       }},
      {"accountUpdateVerification",
       [&] {
         return ignore(
             account.updateVerification(userId, secretOf(QStringLiteral("verification"))));
       }},
      {"accountCreateRecovery",
       [&] {
         return ignore(account.createRecovery(
             kEmail, QStringLiteral("https://site.test/auth/password/reset-password.html")));
       }},
      {"accountUpdateRecovery",
       [&] {
         return ignore(
             account.updateRecovery(userId, secretOf(QStringLiteral("recovery")), kPassword));
       }},
      {"databasesListDocuments",
       [&] {
         return ignore(databases.listDocuments(
             QStringLiteral("velmorinvpn"), QStringLiteral("plans"),
             {AppwriteQuery::equal(QStringLiteral("is_active"), true),
              AppwriteQuery::orderAsc(QStringLiteral("price")), AppwriteQuery::limit(10)}));
       }},
      {"databasesGetDocument",
       [&] {
         return ignore(databases.getDocument(QStringLiteral("velmorinvpn"),
                                             QStringLiteral("domains"),
                                             QStringLiteral("www_service")));
       }},
      {"functionsCreateExecution",
       [&] {
         return ignore(functions.createExecution(QStringLiteral("yookassa"), QStringLiteral("{}")));
       }},
      {"accountDeleteSession",
       [&] { return ignore(account.deleteSession(QStringLiteral("current"))); }},
      {"accountCreateEmailPasswordSession",
       [&] { return ignore(account.createEmailPasswordSession(kEmail, kPassword)); }},
      {"accountDeleteSessions", [&] { return ignore(account.deleteSessions()); }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.operation);
    local.host.clearRequests();
    await(call.run());  // every call succeeds against the peer
    ASSERT_EQ(local.host.requests().size(), 1u);
    const PeerRequest& request = local.host.requests().front();
    EXPECT_EQ(operationOf(api, request), QLatin1String(call.operation));
    EXPECT_EQ(request.header("x-appwrite-project"), "velmorinvpn");
    EXPECT_EQ(request.header("x-appwrite-response-format"), "1.5.0");
    EXPECT_EQ(request.header("x-appwrite-locale"), "ru");
    EXPECT_EQ(request.header("origin"), kOrigin);
    EXPECT_EQ(request.header("user-agent"),
              "velmorinvpn/" + QByteArray(settings::kAppVersion) + " " + systemPart());
  }
}

TEST_F(BackendClientTest, AnswersTurnIntoRecordsAndQueriesAreApplied) {
  for (const auto& [id, price, active] :
       {std::tuple{"b", 300, true}, std::tuple{"a", 100, true}, std::tuple{"c", 50, false}})
    local.backend.putDocument(QStringLiteral("plans"), {{QStringLiteral("$id"), QLatin1String(id)},
                                                        {QStringLiteral("price"), price},
                                                        {QStringLiteral("is_active"), active}});
  AppwriteDatabases databases(client());
  const AppwriteDocumentList list =
      await(databases.listDocuments(QStringLiteral("velmorinvpn"), QStringLiteral("plans"),
                                    {AppwriteQuery::equal(QStringLiteral("is_active"), true),
                                     AppwriteQuery::orderAsc(QStringLiteral("price"))}));
  ASSERT_EQ(list.documents.size(), 2);
  EXPECT_EQ(list.documents[0].id, QStringLiteral("a"));
  EXPECT_EQ(list.documents[0].collectionId, QStringLiteral("plans"));
  EXPECT_EQ(list.documents[0].data.value(QStringLiteral("price")).toInt(), 100);
  EXPECT_EQ(list.documents[1].id, QStringLiteral("b"));

  AppwriteClient c = client();
  signIn(c);
  AppwriteAccount account(c);
  const AppwriteUser user = await(account.get());
  EXPECT_EQ(user.id, userId);
  EXPECT_EQ(user.email, kEmail);
  EXPECT_EQ(user.name, QStringLiteral("Sample"));
  EXPECT_TRUE(user.emailVerification);
  const AppwriteSessionList sessions = await(account.listSessions());
  ASSERT_EQ(sessions.total, 1);
  EXPECT_TRUE(sessions.sessions[0].current);
  EXPECT_EQ(sessions.sessions[0].userId, userId);
}

TEST_F(BackendClientTest, FailuresCarryMessageTypeAndStatus) {
  AppwriteAccount account(client());
  const AppwriteException refused =
      failureOf(account.createEmailPasswordSession(kEmail, QStringLiteral("wrong-password")));
  EXPECT_EQ(refused.code(), 401);
  EXPECT_EQ(refused.type(), QStringLiteral("user_invalid_credentials"));
  EXPECT_TRUE(refused.message().startsWith(QStringLiteral("Invalid credentials")))
      << refused.message().toStdString();
  EXPECT_FALSE(refused.isTransportError());

  local.host.setFault(local.listener,
                      EndpointFault::error(503, QStringLiteral("general_service_unavailable")));
  const AppwriteException unavailable = failureOf(account.get());
  EXPECT_EQ(unavailable.code(), 503);
  EXPECT_EQ(unavailable.type(), QStringLiteral("general_service_unavailable"));

  AppwriteClientConfig closed = local.config();
  closed.endpoint = QStringLiteral("https://127.0.0.1:%1/v1").arg(testing::closedLocalPort());
  AppwriteAccount nowhere{AppwriteClient(closed)};
  const AppwriteException transport = failureOf(nowhere.get());
  EXPECT_EQ(transport.code(), 0);
  EXPECT_EQ(transport.transportError(), HttpErrorKind::connectionError);
}

TEST_F(BackendClientTest, SessionCookieOutlivesTheClientThatGotIt) {
  signIn(client());
  // A new client over the same storage is signed in; the jar's index names the host.
  const AppwriteUser user = await(AppwriteAccount(client()).get());
  EXPECT_EQ(user.id, userId);
  EXPECT_EQ(storage->read(QLatin1String(PersistentCookieJar::kIndexKey)),
            QStringLiteral("[\"127.0.0.1\"]"));
  EXPECT_TRUE(storage->read(QStringLiteral("127.0.0.1"))
                  ->contains(QStringLiteral("a_session_velmorinvpn=")));

  // The process-wide storage serves clients made without one; unset, a client starts empty.
  const QTemporaryDir cookieDir;
  ASSERT_TRUE(cookieDir.isValid());
  AppwriteCookieSettings::setCookieDirOverride([dir = cookieDir.path()] { return dir; });
  AppwriteCookieSettings::setCookieStorageFactory([this](const QString&) { return storage; });
  AppwriteClientConfig shared = local.config();
  EXPECT_EQ(await(AppwriteAccount(AppwriteClient(shared)).get()).id, userId);
  AppwriteCookieSettings::reset();
  EXPECT_EQ(failureOf(AppwriteAccount(AppwriteClient(shared)).get()).code(), 401);

  // Signing out expires the cookie, and the host leaves the index.
  await(AppwriteAccount(client()).deleteSession(QStringLiteral("current")));
  EXPECT_EQ(storage->read(QStringLiteral("127.0.0.1")), std::nullopt);
  EXPECT_EQ(storage->read(QLatin1String(PersistentCookieJar::kIndexKey)), QStringLiteral("[]"));
}

TEST_F(BackendClientTest, UnconfiguredClientFailsEveryCallAndSendsNothing) {
  const AppwriteClient none = AppwriteClient::unconfigured();
  EXPECT_FALSE(none.configured());
  const std::vector<std::function<AppwriteException()>> calls = {
      [&] { return failureOf(AppwriteAccount(none).get()); },
      [&] {
        return failureOf(AppwriteAccount(none).createEmailPasswordSession(kEmail, kPassword));
      },
      [&] {
        return failureOf(AppwriteDatabases(none).listDocuments(QStringLiteral("velmorinvpn"),
                                                               QStringLiteral("plans")));
      },
      [&] {
        return failureOf(AppwriteFunctions(none).createExecution(QStringLiteral("delete_account")));
      },
  };
  for (const auto& call : calls) {
    const AppwriteException e = call();
    EXPECT_EQ(e.code(), 0);
    EXPECT_EQ(e.transportError(), HttpErrorKind::connectionError);
  }
  std::optional<AnyError> error;
  auto subscription = AppwriteRealtime(none)
                          .subscribe({QStringLiteral("documents")})
                          .listen([](const AppwriteRealtimeMessage&) {},
                                  [&](const AnyError& e, const StackTrace&) { error = e; });
  ASSERT_TRUE(error);
  ASSERT_NE(error->as<AppwriteException>(), nullptr);
  EXPECT_TRUE(error->as<AppwriteException>()->isTransportError());
  EXPECT_TRUE(local.host.requests().empty());
}

TEST_F(BackendClientTest, RealtimeDeliversChangesAndReconnectsAfterADrop) {
  const QString channel =
      QStringLiteral("databases.velmorinvpn.collections.public_servers.documents");
  QList<AppwriteRealtimeMessage> messages;
  auto subscription = AppwriteRealtime(client()).subscribe({channel}).listen(
      [&](const AppwriteRealtimeMessage& m) { messages << m; });
  ASSERT_TRUE(test::waitUntil([&] { return local.backend.realtimeConnections() == 1; }));

  local.backend.putDocument(QStringLiteral("public_servers"),
                            {{QStringLiteral("$id"), QStringLiteral("101")}});
  ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages[0].channels, QStringList{channel});
  EXPECT_TRUE(messages[0].events.contains(
      QStringLiteral("databases.velmorinvpn.collections.public_servers.documents.101.create")));
  EXPECT_EQ(messages[0].payload.value(QStringLiteral("$id")).toString(), QStringLiteral("101"));
  // Other collections stay silent.
  local.backend.putDocument(QStringLiteral("plans"),
                            {{QStringLiteral("$id"), QStringLiteral("month")}});

  local.backend.dropRealtimeConnections();
  ASSERT_TRUE(test::waitUntil([&] { return local.backend.realtimeConnections() == 0; }));
  ASSERT_TRUE(test::waitUntil([&] { return local.backend.realtimeConnections() == 1; }));
  local.backend.removeDocument(QStringLiteral("public_servers"), QStringLiteral("101"));
  ASSERT_TRUE(test::waitUntil([&] { return messages.size() == 2; }));
  EXPECT_TRUE(messages[1].events.contains(
      QStringLiteral("databases.velmorinvpn.collections.public_servers.documents.101.delete")));

  subscription.cancel();
  EXPECT_TRUE(test::waitUntil([&] { return local.backend.realtimeConnections() == 0; }));
}

// TLS to an address endpoint: valid only under the configured host name, for REST and realtime.
TEST_F(BackendClientTest, AddressEndpointIsValidatedUnderTheConfiguredName) {
  struct Case {
    const char* name;
    std::optional<QString> shown;  // another certificate shown by the server
    QString tlsHostName;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"names certificate, configured name", std::nullopt, QStringLiteral("velmorin.test"), true},
      {"names certificate, wildcard name", std::nullopt, QStringLiteral("api01.velmorin.test"),
       true},
      {"names certificate, no name: the address is not in it", std::nullopt, QString(), false},
      {"names certificate, another name", std::nullopt, QStringLiteral("other.test"), false},
      {"certificate of another host", QStringLiteral("wrong"), QStringLiteral("velmorin.test"),
       false},
      {"self-signed certificate naming the host", QStringLiteral("untrusted"),
       QStringLiteral("velmorin.test"), false},
  };
  const QString channel = QStringLiteral("documents");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    local.host.setFault(local.listener, c.shown ? EndpointFault::badCertificate(TlsIdentity::load(
                                                      peers::devCaDir(), *c.shown))
                                                : EndpointFault{});
    AppwriteClientConfig config = local.config();
    config.tlsHostName = c.tlsHostName;
    const AppwriteException e = failureOf(AppwriteAccount(AppwriteClient(config)).get());
    if (c.passes) {
      EXPECT_EQ(e.code(), 401);  // the backend answered: signed out
    } else {
      EXPECT_EQ(e.transportError(), HttpErrorKind::badCertificate) << e.message().toStdString();
    }

    bool connected = false;
    auto subscription =
        AppwriteClient(config).subscribe({channel}).listen([](const AppwriteRealtimeMessage&) {});
    connected = test::waitUntil([&] { return local.backend.realtimeConnections() == 1; },
                                c.passes ? test::kWaitLimit : std::chrono::milliseconds(1500));
    EXPECT_EQ(connected, c.passes);
    subscription.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return local.backend.realtimeConnections() == 0; }));
  }
}

}  // namespace
}  // namespace velmorin
