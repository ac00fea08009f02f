// The staged connect on a fake clock and a scripted network: the order of a stage's endpoints,
// the account probe's answers, the stages' budgets, the API list's look-ups; then against the
// local peers on the real network.

#include "core/appwrite/appwrite_error_text.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/appwrite/appwrite_health_monitor.h"
#include "core/appwrite/staged_connector.h"
#include "core/async/timeout.h"
#include "core/http_client/http_client_error.h"
#include "core/localization/translations.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/storage/secure_storage_provider.h"
#include "servers/local_http_server.h"
#include "servers/simple_peers.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/local_backend.h"
#include "support/task_probe.h"
#include "support/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "build_settings.h"

namespace velmorin {
namespace {

using test::await;
using test::TaskProbe;
using Servers = std::vector<AppwriteServerConfig>;

QStringList endpointsOf(const Servers& list) {
  QStringList out;
  for (const auto& c : list) out << c.endpoint;
  return out;
}

// TCP: open unless refused or hanging; account read: a status per endpoint (0: a user; -1: no
// answer ever; absent: 401); look-ups: scripted answers, nothing otherwise.
class ScriptedNetwork final : public AppwriteConnectNetwork {
 public:
  explicit ScriptedNetwork(Clock& clock) : clock_(clock) {}
  std::set<QString> refused, hangingTcp;
  std::map<QString, int> account;
  std::map<QString, int> drops;  // TCP probes still to miss
  std::map<QString, QList<QHostAddress>> system;
  std::map<QString, QByteArray> doh;  // by query URL
  bool hangLookups = false;
  QStringList tcpProbed, accountReads;
  std::vector<CancelToken> readTokens;

  QCoro::Task<bool> tcpReachable(QString endpoint) override {
    tcpProbed << endpoint;
    if (hangingTcp.count(endpoint)) co_return co_await never<bool>();
    if (drops[endpoint] > 0) {
      --drops[endpoint];
      co_return false;
    }
    co_return !refused.count(endpoint);
  }
  QCoro::Task<QList<QHostAddress>> systemLookup(QString host) override {
    if (hangLookups) co_return co_await never<QList<QHostAddress>>();
    co_return system.count(host) ? system.at(host) : QList<QHostAddress>{};
  }
  QCoro::Task<std::optional<QByteArray>> dohQuery(QString url) override {
    if (hangLookups) co_return co_await never<std::optional<QByteArray>>();
    if (!doh.count(url)) co_return std::nullopt;
    co_return doh.at(url);
  }
  QCoro::Task<QJsonValue> readAccount(AppwriteClient client, CancelToken cancel) override {
    accountReads << client.endpoint();
    readTokens.push_back(cancel);
    const auto it = account.find(client.endpoint());
    const int status = it == account.end() ? 401 : it->second;
    if (status == -1) co_return co_await never<QJsonValue>();
    if (status != 0)
      throw AppwriteException(QStringLiteral("refused"), QStringLiteral("general_error"), status);
    co_return QJsonObject{{QStringLiteral("$id"), QStringLiteral("u1")}};
  }

 private:
  // Never answers while the test's clock runs.
  template <typename T>
  QCoro::Task<T> never() {
    return test::unanswered<T>(clock_);
  }
  Clock& clock_;
};

AppwriteEndpointSettings testEndpoints() {
  return {.ipAddresses = {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"),
                          QStringLiteral("10.0.0.3")},
          .ipTlsHostName = QStringLiteral("velmorin.test"),
          .cdnHosts = {QStringLiteral("cdn1.test"), QStringLiteral("cdn2.test"),
                       QStringLiteral("cdn3.test")},
          .apiDomain = QStringLiteral("velmorin.test"),
          .dohAddresses = {QStringLiteral("10.9.0.1"), QStringLiteral("10.9.0.2")},
          .dohHosts = {QStringLiteral("dns-a.test"), QStringLiteral("dns-b.test")}};
}

QString ep(const QString& host) {
  return QStringLiteral("https://") + host + QStringLiteral("/v1");
}

// A client provider over the scripted network, a fake clock and a secure store of its own; the
// shuffle reverses, so that a shuffled stage is told from one in list order.
class StagedConnect : public ::testing::Test {
 protected:
  FakeClock clock;
  std::shared_ptr<ScriptedNetwork> net = std::make_shared<ScriptedNetwork>(clock);
  QTemporaryDir dir;
  std::shared_ptr<SecureStorage> store = std::make_shared<SecureStorage>(
      dir.filePath(QStringLiteral("secure.bin")),
      DataProtector(dir.filePath(QStringLiteral("k.key")), settings::kDpapiEntropy));
  std::shared_ptr<StagedAppwriteConnector> connector = std::make_shared<StagedAppwriteConnector>(
      StagedAppwriteConnector::Options{
          .endpoints = testEndpoints(),
          .shuffle = [](Servers& l) { std::reverse(l.begin(), l.end()); }},
      net, clock);
  ProviderContainer container{
      {clockProvider.overrideWithValue(&clock), secureStorageProvider.overrideWithValue(store),
       appwriteConnectNetworkProvider.overrideWithValue(
           std::shared_ptr<AppwriteConnectNetwork>(net)),
       appwriteConnectorProvider.overrideWithValue(std::shared_ptr<AppwriteConnector>(connector))}};

  AppwriteConnectStages stages() { return container.read(appwriteConnectStagesProvider); }
  /// Runs one build until it ended or `limit` passed.
  TaskProbe<AppwriteClient> build(Millis limit = Millis(200000)) {
    TaskProbe<AppwriteClient> probe(container.future(appwriteClientProvider));
    for (Millis t{0}; t < limit && !probe.done(); t += Millis(100)) clock.advance(Millis(100));
    return probe;
  }
};

using S = AppwriteStageStatus;

TEST(StagedConnectOrder, PreferredFirstElseShuffledAndTheFailedOneLast) {
  const Servers list = ipStageServers(testEndpoints());
  const auto reverse = [](Servers& l) { std::reverse(l.begin(), l.end()); };
  const QString a = ep("10.0.0.1"), b = ep("10.0.0.2"), c = ep("10.0.0.3");
  struct Case {
    std::optional<QString> preferred, failed;
    QStringList expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {c, b, a}},     // shuffled
      {b, std::nullopt, {b, a, c}},                // preferred, then list order
      {ep("cdn1.test"), std::nullopt, {c, b, a}},  // preferred of another stage
      {std::nullopt, b, {c, a, b}},                // failed moves to the end
      {a, c, {a, b, c}},
      {b, b, {a, c, b}},  // the caller normally drops it
  };
  for (const Case& k : cases)
    EXPECT_EQ(endpointsOf(orderStageEndpoints(list, k.preferred, k.failed, reverse)), k.expected)
        << k.preferred.value_or("-").toStdString() << " / " << k.failed.value_or("-").toStdString();
}

TEST(StagedConnectLists, EndpointListsAndDnsAnswers) {
  const auto s = testEndpoints();
  const Servers known = knownAppwriteServers(s);
  ASSERT_EQ(known.size(), 16u);
  EXPECT_EQ(known[0].tlsHostName, QStringLiteral("velmorin.test"));
  EXPECT_EQ(known[3].endpoint, ep("cdn1.test"));
  EXPECT_EQ(known[6].endpoint, ep("api01.velmorin.test"));
  EXPECT_EQ(known[15].endpoint, ep("api10.velmorin.test"));
  EXPECT_EQ(dohQueryUrls(s, QStringLiteral("api01.velmorin.test")),
            (QStringList{"https://10.9.0.1/resolve?name=api01.velmorin.test&type=A",
                         "https://10.9.0.2/dns-query?name=api01.velmorin.test&type=A",
                         "https://dns-a.test/resolve?name=api01.velmorin.test&type=A",
                         "https://dns-b.test/dns-query?name=api01.velmorin.test&type=A"}));
  EXPECT_EQ(appwriteAddressEndpoint(QHostAddress(QStringLiteral("2001:db8::1"))),
            ep("[2001:db8::1]"));

  const std::pair<const char*, QStringList> answers[] = {
      {R"({"Status":0,"Answer":[{"type":1,"data":"192.0.2.7"},{"type":28,"data":"2001:db8::2"}]})",
       {"192.0.2.7", "2001:db8::2"}},
      {R"({"Status":0})", {}},
      {R"({"Answer":[{"type":5,"data":"alias.test."}]})", {}},
      {R"({"Answer":[{"type":1,"data":"not-an-address"},{"type":1,"data":7},{"type":1,"data":"192.0.2.8"}]})",
       {"192.0.2.8"}},
      {R"([1,2])", {}},
      {"", {}},
  };
  for (const auto& [body, expected] : answers) {
    QStringList got;
    for (const QHostAddress& a : parseDohAnswer(QByteArray(body))) got << a.toString();
    EXPECT_EQ(got, expected) << body;
  }
}

TEST_F(StagedConnect, ProbeAnswersDecideTheEndpoint) {
  // Reversed (no preferred): 10.0.0.3 first. 500 moves on, a time-out moves on, 401 accepts.
  net->account[ep("10.0.0.3")] = 500;
  net->account[ep("10.0.0.2")] = -1;
  const auto probe = build();
  ASSERT_TRUE(probe.done() && !probe.threw());
  EXPECT_EQ(probe.value().endpoint(), ep("10.0.0.1"));
  EXPECT_EQ(probe.value().config().tlsHostName, QStringLiteral("velmorin.test"));
  EXPECT_EQ(net->accountReads, (QStringList{ep("10.0.0.3"), ep("10.0.0.2"), ep("10.0.0.1")}));
  // The read that timed out was cancelled (aborted on the network), the others not.
  ASSERT_EQ(net->readTokens.size(), 3u);
  EXPECT_EQ(net->readTokens[0].isCancelled(), false);
  EXPECT_EQ(net->readTokens[1].isCancelled(), true);
  EXPECT_EQ(net->readTokens[2].isCancelled(), false);
  EXPECT_EQ(stages(), (AppwriteConnectStages{{AppwriteConnectStage::ip, S::success},
                                             {AppwriteConnectStage::cdn, S::skipped},
                                             {AppwriteConnectStage::api, S::skipped}}));
  // Remembered, and preferred by the next connect, which answers with a user at once.
  EXPECT_EQ(store->read(QString::fromLatin1(kLastActiveEndpointKey)), ep("10.0.0.1"));
  net->account[ep("10.0.0.1")] = 0;
  net->accountReads.clear();
  container.invalidate(appwriteClientProvider);
  EXPECT_EQ(build().value().endpoint(), ep("10.0.0.1"));
  EXPECT_EQ(net->accountReads, QStringList{ep("10.0.0.1")});
}

TEST_F(StagedConnect, RefusedIpStageFallsToCdnAndTheFailedEndpointGoesLast) {
  for (const auto& c : ipStageServers(testEndpoints())) net->refused.insert(c.endpoint);
  store->write(QString::fromLatin1(kLastActiveEndpointKey), ep("cdn2.test"));
  container.notifier(appwriteFailedEndpointProvider).set(ep("cdn2.test"));
  net->account[ep("cdn3.test")] = 503;
  const auto probe = build();
  ASSERT_TRUE(probe.done() && !probe.threw());
  // Not preferred (it failed): reversed, with cdn2 last.
  EXPECT_EQ(net->accountReads, (QStringList{ep("cdn3.test"), ep("cdn1.test")}));
  EXPECT_EQ(probe.value().endpoint(), ep("cdn1.test"));
  EXPECT_TRUE(probe.value().config().tlsHostName.isEmpty());
  EXPECT_EQ(stages(), (AppwriteConnectStages{{AppwriteConnectStage::ip, S::failed},
                                             {AppwriteConnectStage::cdn, S::success},
                                             {AppwriteConnectStage::api, S::skipped}}));
  EXPECT_FALSE(container.read(appwriteFailedEndpointProvider).has_value());
}

TEST_F(StagedConnect, ApiListFromEveryLookUp) {
  // Every look-up fails: the ten host endpoints.
  const Servers known = knownAppwriteServers(testEndpoints());
  EXPECT_EQ(endpointsOf(await(connector->apiStageServers())),
            endpointsOf(Servers(known.begin() + 6, known.end())));
  // Two hosts on one address give it once; DNS-over-HTTPS adds an IPv6 address in brackets.
  net->system[QStringLiteral("api01.velmorin.test")] = {QHostAddress(QStringLiteral("192.0.2.1"))};
  net->system[QStringLiteral("api02.velmorin.test")] = {QHostAddress(QStringLiteral("192.0.2.1"))};
  net->doh[QStringLiteral("https://dns-b.test/dns-query?name=api02.velmorin.test&type=A")] =
      R"({"Answer":[{"type":28,"data":"2001:db8::5"},{"type":1,"data":"192.0.2.1"}]})";
  const Servers api = await(connector->apiStageServers());
  ASSERT_EQ(api.size(), 12u);
  EXPECT_EQ(api[10].endpoint, ep("192.0.2.1"));
  EXPECT_EQ(api[10].tlsHostName, QStringLiteral("api01.velmorin.test"));
  EXPECT_EQ(api[11].endpoint, ep("[2001:db8::5]"));
  EXPECT_EQ(api[11].tlsHostName, QStringLiteral("api02.velmorin.test"));
}

TEST_F(StagedConnect, EveryBudgetRunsOutThenTheConnectFails) {
  for (const auto& c : knownAppwriteServers(testEndpoints())) net->hangingTcp.insert(c.endpoint);
  net->hangLookups = true;
  // ip 25 s + cdn 25 s + the DNS-over-HTTPS look-ups' 6 s (the ten host endpoints) + api 30 s.
  const auto early = build(Millis(85900));
  EXPECT_FALSE(early.done());
  EXPECT_EQ(stages().at(AppwriteConnectStage::api), S::running);
  clock.advance(Millis(200));
  ASSERT_TRUE(early.done());
  ASSERT_TRUE(early.threw());
  EXPECT_THROW(std::rethrow_exception(early.error()), AppwriteConnectionException);
  EXPECT_EQ(stages(), (AppwriteConnectStages{{AppwriteConnectStage::ip, S::failed},
                                             {AppwriteConnectStage::cdn, S::failed},
                                             {AppwriteConnectStage::api, S::failed}}));
  EXPECT_FALSE(store->read(QString::fromLatin1(kLastActiveEndpointKey)).has_value());
}

TEST_F(StagedConnect, AConnectOutlivingItsContainerTellsItNothing) {
  for (const auto& c : knownAppwriteServers(testEndpoints())) net->hangingTcp.insert(c.endpoint);
  auto own = std::make_unique<ProviderContainer>(std::vector<Override>{
      clockProvider.overrideWithValue(&clock), secureStorageProvider.overrideWithValue(store),
      appwriteConnectNetworkProvider.overrideWithValue(
          std::shared_ptr<AppwriteConnectNetwork>(net)),
      appwriteConnectorProvider.overrideWithValue(std::shared_ptr<AppwriteConnector>(connector))});
  TaskProbe<AppwriteClient> probe(own->future(appwriteClientProvider));
  clock.advance(Millis(1000));
  ASSERT_FALSE(probe.done());
  own.reset();  // the stage holder goes with it while the ip stage still waits
  for (int i = 0; i < 900; ++i) clock.advance(Millis(100));  // every stage's budget runs out
  EXPECT_TRUE(probe.done());
}

TEST_F(StagedConnect, ApiStageAfterTwoFailedStages) {
  for (const auto& c : ipStageServers(testEndpoints())) net->refused.insert(c.endpoint);
  for (const auto& c : cdnStageServers(testEndpoints())) net->account[c.endpoint] = 500;
  net->system[QStringLiteral("api05.velmorin.test")] = {QHostAddress(QStringLiteral("192.0.2.5"))};
  for (int n = 1; n <= 10; ++n)
    net->refused.insert(ep(QStringLiteral("api%1.velmorin.test").arg(n, 2, 10, QLatin1Char('0'))));
  const auto probe = build();
  ASSERT_TRUE(probe.done() && !probe.threw());
  EXPECT_EQ(probe.value().endpoint(), ep("192.0.2.5"));
  EXPECT_EQ(probe.value().config().tlsHostName, QStringLiteral("api05.velmorin.test"));
  EXPECT_EQ(stages().at(AppwriteConnectStage::api), S::success);
}

TEST_F(StagedConnect, OfflineModeOpensNoSocket) {
  container.notifier(appwriteOfflineModeProvider).set(true);
  const auto probe = build();
  ASSERT_TRUE(probe.done() && !probe.threw());
  EXPECT_FALSE(probe.value().configured());
  EXPECT_TRUE(net->tcpProbed.isEmpty());
  EXPECT_TRUE(net->accountReads.isEmpty());
}

TEST_F(StagedConnect, HealthMonitorFailsOverAfterTwoMissedProbes) {
  const QString first = ep("10.0.0.3"), second = ep("10.0.0.2");
  ASSERT_EQ(build().value().endpoint(), first);
  ASSERT_TRUE(container.read(appwriteHealthMonitorProvider)->running());
  net->accountReads.clear();

  // One missed probe: the second, 2 s later, finds it again.
  net->drops[first] = 1;
  clock.advance(Millis(22100));
  EXPECT_TRUE(net->accountReads.isEmpty());
  EXPECT_FALSE(container.read(appwriteFailedEndpointProvider).has_value());

  // Two: marked failed, and the new connect tries it last (not preferred although remembered).
  net->drops[first] = 2;
  net->tcpProbed.clear();
  clock.advance(Millis(19000));
  EXPECT_EQ(net->tcpProbed, QStringList{first});
  clock.advance(Millis(1000));
  EXPECT_EQ(net->tcpProbed, (QStringList{first, first, second, ep("10.0.0.1"), first}));
  EXPECT_EQ(net->accountReads, QStringList{second});
  EXPECT_EQ(container.read(appwriteClientProvider).valueOrNull()->endpoint(), second);
  EXPECT_FALSE(container.read(appwriteFailedEndpointProvider).has_value());
  EXPECT_EQ(store->read(QString::fromLatin1(kLastActiveEndpointKey)), second);
  EXPECT_EQ(clock.pendingTimers(), 1);  // one periodic timer across connects

  // A failed reconnect leaves the error; the next tick connects again.
  for (const auto& c : knownAppwriteServers(testEndpoints())) net->refused.insert(c.endpoint);
  net->drops[second] = 2;
  clock.advance(Millis(22100));
  EXPECT_TRUE(container.read(appwriteClientProvider).hasError());
  net->refused.clear();
  net->accountReads.clear();
  clock.advance(Millis(20000));
  EXPECT_EQ(net->accountReads.size(), 1);
  EXPECT_TRUE(container.read(appwriteClientProvider).hasValue());
}

TEST(StagedConnectErrorText, OneTextPerError) {
  static const Translations t;
  const auto& e = t.errors();
  const auto backend = [](int code, const char* type, const char* message = "refused") {
    return AnyError::of(
        AppwriteException(QString::fromUtf8(message), QString::fromUtf8(type), code));
  };
  const std::pair<AnyError, QString> cases[] = {
      {backend(401, "user_invalid_token"), e.invalidCredentials()},  // type before status
      {backend(409, "user_email_already_exists"), e.emailInUse()},
      {backend(403, ""), e.sessionExpired()},
      {backend(429, ""), e.tooManyRequests()},
      {backend(502, ""), e.serverUnavailable()},
      {backend(404, ""), e.invalidRequest()},
      {backend(0, "", "plain"), e.generic()},
      {backend(500, "", "Connection refused by peer"), e.secureConnection()},
      {AnyError::of(AppwriteException::transport(HttpErrorKind::connectionError,
                                                 QStringLiteral("not sent"))),
       e.secureConnection()},
      {AnyError::of(HttpClientError(HttpErrorKind::badCertificate)), e.secureConnection()},
      {AnyError::of(TimeoutError(Millis(5))), e.secureConnection()},
      {AnyError::of(std::runtime_error("Failed host lookup: api01")), e.secureConnection()},
      {AnyError::of(std::runtime_error("disk full")), e.generic()},
  };
  for (const auto& [error, text] : cases)
    EXPECT_EQ(appwriteErrorText(error, t), text) << error.toString().toStdString();
}

// The real network: DNS-over-HTTPS against the local peer over TLS, by address and by name.
TEST(StagedConnectLocal, DohLookupAgainstTheLocalPeer) {
  peers::PeerHost dns(peers::TlsIdentity::load(peers::devCaDir(), QStringLiteral("server")));
  dns.emplace<peers::ConnectivityPeer>();
  const QString base =
      QUrl(dns.baseUrl(dns.listen(QHostAddress(QStringLiteral("127.0.0.1"))))).authority();
  AppwriteEndpointSettings endpoints;
  endpoints.dohAddresses = {base, base};
  endpoints.dohHosts = {QStringLiteral("localhost:") + base.section(QLatin1Char(':'), 1),
                        QStringLiteral("localhost:") + base.section(QLatin1Char(':'), 1)};
  auto network = std::make_shared<QtAppwriteConnectNetwork>(
      Clock::system(), QList<QByteArray>{test::LocalBackend::caPem()});
  StagedAppwriteConnector connector(StagedAppwriteConnector::Options{.endpoints = endpoints},
                                    network, Clock::system());
  QStringList found;
  for (const QHostAddress& a : await(connector.dohLookup(QStringLiteral("api03.velmorin.test"))))
    found << a.toString();
  EXPECT_EQ(found, QStringList{QStringLiteral("127.0.0.1")});
  EXPECT_TRUE(await(connector.dohLookup(QStringLiteral("elsewhere.example"))).isEmpty());
  EXPECT_FALSE(
      await(network->dohQuery(QStringLiteral("https://%1/missing").arg(base))).has_value());
}

}  // namespace
}  // namespace velmorin
