// The development backend: sample documents whose share links the client reads, users whose
// rights the backend enforces, and the connector that walks the configured endpoints to it.

#include "core/appwrite/appwrite_account.h"
#include "core/appwrite/staged_connector.h"
#include "core/platform/client_identity.h"
#include "core/state/provider_container.h"
#include "core/storage/secure_storage_provider.h"
#include "features/config/data/share_link_reader.h"
#include "servers/dev_sample.h"
#include "servers/local_http_server.h"
#include "support/await_task.h"
#include "support/local_backend.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "support/wait.h"

namespace velmorin {
namespace {

using peers::EndpointFault;
using test::await;
using test::LocalBackend;

QJsonArray sampleProxies() {
  QFile file(peers::sampleDir() + QStringLiteral("/dev_proxies.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(file.readAll())
      .object()
      .value(QStringLiteral("proxies"))
      .toArray();
}

TEST(BackendClientSample, EveryShareLinkReadsAsItsLoopbackProxy) {
  const QJsonArray proxies = sampleProxies();
  ASSERT_FALSE(proxies.isEmpty());
  for (const QJsonValue& value : proxies) {
    const QJsonObject proxy = value.toObject();
    const QString link = peers::sampleShareLink(proxy);
    SCOPED_TRACE(link.toStdString());
    const auto outbound = parseUrlToOutbound(
        link, QStringLiteral("server-") + proxy.value(QStringLiteral("id")).toString());
    ASSERT_TRUE(outbound);
    const auto json = nlohmann::json::parse(*outbound);
    EXPECT_EQ(json.at("type"), proxy.value(QStringLiteral("protocol")).toString().toStdString());
    EXPECT_EQ(json.at("server"), "127.0.0.1");
    EXPECT_EQ(json.at("server_port"), proxy.value(QStringLiteral("port")).toInt());
    if (proxy.contains(QStringLiteral("uuid")))
      EXPECT_EQ(json.at("uuid"), proxy.value(QStringLiteral("uuid")).toString().toStdString());
    if (proxy.contains(QStringLiteral("password")))
      EXPECT_EQ(json.at("password"),
                proxy.value(QStringLiteral("password")).toString().toStdString());
    const bool tls = proxy.value(QStringLiteral("tls")).toBool();
    if (json.contains("tls")) EXPECT_EQ(json.at("tls").value("enabled", false), tls);
  }
  EXPECT_EQ(
      peers::sampleShareLink(proxies[0].toObject()),
      QStringLiteral(
          "vless://ba78191d-9705-4a09-8e4a-918ce653bb4e@127.0.0.1:20801?security=tls&sni=localhost"
          "&allowInsecure=1&type=tcp#Netherlands%20Amsterdam"));
}

TEST(BackendClientSample, PremiumServersAreForThePremiumUserOnly) {
  LocalBackend local;
  const auto accounts =
      peers::loadSampleData(local.backend, peers::sampleDir(), QStringLiteral("sample-pass-1"),
                            QStringLiteral("127.0.0.1:18443"));
  ASSERT_EQ(accounts.size(), 2);
  const auto countOf = [&](const QString& collection) {
    return local.backend.documents(collection).size();
  };
  const QJsonArray proxies = sampleProxies();
  const auto premium = std::count_if(proxies.begin(), proxies.end(), [](const QJsonValue& p) {
    return p.toObject().value(QStringLiteral("premium")).toBool();
  });
  EXPECT_EQ(countOf(QStringLiteral("private_servers")), premium);
  EXPECT_EQ(countOf(QStringLiteral("public_servers")), proxies.size() - premium);

  for (const auto& account : accounts) {
    SCOPED_TRACE(account.email.toStdString());
    AppwriteClient client(local.config(std::make_shared<MemoryCookieStorage>()));
    await(AppwriteAccount(client).createEmailPasswordSession(account.email, account.password));
    AppwriteDatabases databases(client);
    const QStringList byAge = {AppwriteQuery::orderAsc(QStringLiteral("$createdAt")),
                               AppwriteQuery::limit(100)};
    auto privateList = databases.listDocuments(QStringLiteral("velmorinvpn"),
                                               QStringLiteral("private_servers"), byAge);
    if (account.premium) {
      EXPECT_EQ(await(std::move(privateList)).documents.size(), premium);
    } else {
      try {
        await(std::move(privateList));
        ADD_FAILURE() << "a free user read the premium servers";
      } catch (const AppwriteException& e) {
        EXPECT_EQ(e.code(), 401);
      }
    }
    const auto subscriptions = await(databases.listDocuments(
        QStringLiteral("velmorinvpn"), QStringLiteral("subscriptions"),
        {AppwriteQuery::equal(QStringLiteral("userId"), await(AppwriteAccount(client).get()).id),
         AppwriteQuery::orderDesc(QStringLiteral("$createdAt")), AppwriteQuery::limit(1)}));
    EXPECT_EQ(subscriptions.documents.size(), account.premium ? 1 : 0);
  }
}

// The staged connect on the real network: a refused endpoint and one answering 500 fail their
// stage, the next stage's endpoint connects, and the stage never reached is skipped.
TEST(BackendClientConnector, ConnectsThroughTheFirstStageThatAnswersLikeTheBackend) {
  LocalBackend local;
  const QString failing = local.host.listen(QHostAddress(QStringLiteral("127.0.0.2")));
  local.host.setFault(failing, EndpointFault::error(500, QStringLiteral("general_unknown")));
  AppwriteEndpointSettings endpoints;
  endpoints.ipAddresses = {QStringLiteral("127.0.0.1:%1").arg(testing::closedLocalPort()),
                           QUrl(local.endpoint(failing)).authority()};
  endpoints.ipTlsHostName = QStringLiteral("velmorin.test");
  endpoints.cdnHosts = {QUrl(local.endpoint()).authority()};
  AppwriteClientConfig base = local.config();
  base.endpoint.clear();
  auto connector = std::make_shared<StagedAppwriteConnector>(
      StagedAppwriteConnector::Options{.endpoints = endpoints, .base = base},
      std::make_shared<QtAppwriteConnectNetwork>(Clock::system()), Clock::system());
  QTemporaryDir dir;
  ProviderContainer container(
      {secureStorageProvider.overrideWithValue(std::make_shared<SecureStorage>(
           dir.filePath(QStringLiteral("secure.bin")),
           DataProtector(dir.filePath(QStringLiteral("k.key")), settings::kDpapiEntropy))),
       appwriteConnectorProvider.overrideWithValue(std::shared_ptr<AppwriteConnector>(connector))});
  const AppwriteClient client = await(container.future(appwriteClientProvider));
  EXPECT_EQ(client.endpoint(), local.endpoint());
  const AppwriteConnectStages expected = {
      {AppwriteConnectStage::ip, AppwriteStageStatus::failed},
      {AppwriteConnectStage::cdn, AppwriteStageStatus::success},
      {AppwriteConnectStage::api, AppwriteStageStatus::skipped}};
  EXPECT_EQ(container.read(appwriteConnectStagesProvider), expected);

  // The handles follow the connected client.
  EXPECT_EQ(container.read(appwriteAccountProvider)->client(), client);
  EXPECT_EQ(container.read(appwriteDatabasesProvider)->client(), client);
  container.notifier(appwriteOfflineModeProvider).set(true);
  container.invalidate(appwriteClientProvider);
  EXPECT_FALSE(await(container.future(appwriteClientProvider)).configured());
}

// The pages behind the mailed links: the verification link verifies the address once and leads
// back into the client; the recovery link's form sets the new password once.
TEST(BackendClientDevServer, MailedLinksOpenTheirPagesOnce) {
  LocalBackend local;
  AppwriteClient client(local.config(std::make_shared<MemoryCookieStorage>()));
  AppwriteAccount account(client);
  await(account.create(QStringLiteral("unique()"), QStringLiteral("u@velmorin.test"),
                       QStringLiteral("old-password"), {}));
  const auto open = [&](const QString& link, const QByteArray& method = "GET",
                        const QByteArray& form = {}) {
    const QUrl url(link);
    peers::PeerRequest request;
    request.method = method;
    request.path = url.path();
    request.query = QUrlQuery(url);
    request.body = form;
    const auto reply = local.backend.handle(request);
    return reply ? std::make_pair(reply->status, QString::fromUtf8(reply->body))
                 : std::make_pair(404, QString());
  };

  await(account.createRecovery(
      QStringLiteral("u@velmorin.test"),
      QStringLiteral("https://127.0.0.1/auth/password/reset-password.html?origin=x")));
  const peers::CapturedMail recovery = local.backend.mails().constLast();
  const auto [shown, formPage] = open(recovery.link);
  EXPECT_EQ(shown, 200);
  EXPECT_TRUE(formPage.contains(recovery.secret));
  const QByteArray fields =
      "userId=" + recovery.userId.toUtf8() + "&secret=" + recovery.secret.toUtf8();
  EXPECT_EQ(open(recovery.link, "POST", fields + "&password=short").first, 400);
  EXPECT_EQ(open(recovery.link, "POST", fields + "&password=new+password%2B1").first, 200);
  EXPECT_EQ(open(recovery.link, "POST", fields + "&password=another-one").first, 400);
  await(account.createEmailPasswordSession(QStringLiteral("u@velmorin.test"),
                                           QStringLiteral("new password+1")));

  await(account.createVerification(QStringLiteral("https://127.0.0.1/auth/verify?origin=x")));
  const peers::CapturedMail verification = local.backend.mails().constLast();
  EXPECT_EQ(verification.kind, QStringLiteral("verification"));
  EXPECT_FALSE(await(account.get()).emailVerification);
  const auto [verified, landing] = open(verification.link);
  EXPECT_EQ(verified, 200);
  EXPECT_TRUE(landing.contains(QStringLiteral("velmorinvpn://app/auth/verified")));
  EXPECT_TRUE(await(account.get()).emailVerification);
  EXPECT_EQ(open(verification.link).first, 400);
  // A recovery secret opens no verification, and the other way round.
  EXPECT_EQ(
      open(QStringLiteral("/auth/verify?userId=%1&secret=%2").arg(recovery.userId, recovery.secret))
          .first,
      400);
}

// A session's system is the one its user agent names, as the sessions list shows it; the backend
// hears each client's Origin and user agent once, and a client of this system with this system's.
TEST(BackendClientDevServer, SessionsNameTheSystemOfTheirUserAgentAndEachClientIsHeard) {
  LocalBackend local;
  const QString email = QStringLiteral("u@velmorin.test");
  const QString password = QStringLiteral("password-1");
  local.backend.addUser(email, password);
  QList<peers::SeenClient> heard;
  local.backend.setClientListener([&](const peers::SeenClient& client) { heard << client; });
  const auto call = [&](const QByteArray& method, const QString& path, const QByteArray& userAgent,
                        const QByteArray& cookie = {}, const QJsonObject& body = {}) {
    peers::PeerRequest request;
    request.method = method;
    request.path = path;
    request.headers = {{"X-Appwrite-Project", "velmorinvpn"},
                       {"Origin", "appwrite-test://velmorinvpn"},
                       {"User-Agent", userAgent},
                       {"Cookie", cookie}};
    request.body = QJsonDocument(body).toJson();
    return local.backend.handle(request).value();
  };

  const std::pair<const char*, const char*> cases[] = {
      {"velmorinvpn/1.0.0 (Windows NT; DESK-7)", "Windows"},
      {"windows", "Windows"},  // the Windows client that could not read its computer name
      {"velmorinvpn/1.0.0 (Linux; box)", "Linux"},
  };
  for (const auto& [userAgent, system] : cases) {
    SCOPED_TRACE(userAgent);
    const peers::PeerReply signedIn =
        call("POST", QStringLiteral("/v1/account/sessions/email"), userAgent, {},
             {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    ASSERT_EQ(signedIn.status, 201);
    const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(signedIn.headers[0].second);
    ASSERT_FALSE(cookies.isEmpty());
    const peers::PeerReply listed = call("GET", QStringLiteral("/v1/account/sessions"), userAgent,
                                         cookies[0].toRawForm(QNetworkCookie::NameAndValueOnly));
    QJsonObject current;
    for (const QJsonValue s : QJsonDocument::fromJson(listed.body)["sessions"].toArray())
      if (s[QStringLiteral("current")].toBool()) current = s.toObject();
    EXPECT_EQ(current[QStringLiteral("osName")].toString(), QLatin1String(system));
    EXPECT_EQ(current[QStringLiteral("clientName")].toString(), QLatin1String(userAgent));
  }

  AppwriteClient client(local.config(std::make_shared<MemoryCookieStorage>()));
  AppwriteAccount account(client);
  await(account.createEmailPasswordSession(email, password));
  const ClientIdentity own = clientIdentity(QString::fromUtf8(settings::kPackageName),
                                            QString::fromUtf8(settings::kAppVersion));
  const QList<peers::SeenClient> expected = {
      {QStringLiteral("appwrite-test://velmorinvpn"), QLatin1String(cases[0].first)},
      {QStringLiteral("appwrite-test://velmorinvpn"), QLatin1String(cases[1].first)},
      {QStringLiteral("appwrite-test://velmorinvpn"), QLatin1String(cases[2].first)},
      {own.origin, own.userAgent}};
  EXPECT_EQ(local.backend.clients(), expected);
  EXPECT_EQ(heard, expected);
}

// A reply held back by a delay fault goes only to a client still waiting for it: one that hung up
// meanwhile is skipped, and the server answers the next client as before.
TEST(BackendClientDevServer, ADelayedReplyToAClientThatHungUpIsDropped) {
  LocalBackend local;
  const QString plain = local.host.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0, false);
  local.host.setFault(plain, EndpointFault::delay(200));
  const quint16 port = QUrl(local.host.baseUrl(plain)).port();
  const QByteArray request =
      "GET /v1/account HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Appwrite-Project: velmorinvpn\r\n\r\n";

  QTcpSocket gone;
  gone.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(gone.waitForConnected(10000));
  gone.write(request);
  ASSERT_TRUE(test::waitUntil([&] { return local.host.requests().size() == 1; }));
  gone.abort();

  // The second request's delay ends after the first one's.
  QTcpSocket waiting;
  waiting.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(waiting.waitForConnected(10000));
  waiting.write(request);
  QByteArray answer;
  EXPECT_TRUE(test::waitUntil([&] {
    answer += waiting.readAll();
    return answer.contains("\r\n\r\n");
  }));
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 401")) << answer.toStdString();
}

}  // namespace
}  // namespace velmorin
