// Hostile peers: every answer read from outside ends in a clear error within its bound, the
// network reply itself is aborted, and the process's memory stays bounded meanwhile.

#include "core/appwrite/appwrite_account.h"
#include "core/appwrite/appwrite_client.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/appwrite/cookie_storage.h"
#include "core/appwrite/staged_connector.h"
#include "core/http_client/app_http_client.h"
#include "core/http_client/http_client_error.h"
#include "core/http_client/reply_limits.h"
#include "core/http_client/websocket_limits.h"
#include "features/config/data/dynamic_config_service.h"
#include "features/config/data/link_text.h"
#include "features/config/data/share_link_reader.h"
#include "hostile/flood_peer.h"
#include "hostile/hostile_server.h"
#include "servers/peer_host.h"
#include "support/fake_clock.h"
#include "support/wait.h"
#include "support/warning_collector.h"
#include "supportdesk/data/local/local_storage.h"
#include "supportdesk/data/remote/service/chatwoot_client_service.h"
#include "supportdesk/data/remote/service/chatwoot_http_client.h"
#include "supportdesk/ui/link_preview_fetcher.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace velmorin;
using namespace velmorin::testing;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Generous: a bounded client stays tens of MiB above where it started (also under sanitizers);
// an unbounded one grows by gigabytes on these peers.
constexpr qint64 kMemoryMargin = 300 * kMiB;

qint64 residentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return 0;
}

// Runs `task` to its end, moving the fake clock on while it waits (limits and retries are timed
// on it), and answers the error text it ended with; empty when it succeeded.
template <typename T>
QString failureOf(QCoro::Task<T> task, FakeClock& clock, qint64 baseline) {
  bool done = false;
  QString failure;
  auto run = [](QCoro::Task<T> t, bool& finished, QString& error) -> QCoro::Task<> {
    try {
      (void)co_await t;
    } catch (const HttpClientError& e) {
      error = e.message().isEmpty() ? QStringLiteral("(error)") : e.message();
    } catch (const AppwriteException& e) {
      error = e.message().isEmpty() ? QStringLiteral("(error)") : e.message();
    }
    finished = true;
  };
  auto runner = run(std::move(task), done, failure);
  qint64 peak = 0;
  for (int round = 0; round < 400 && !done; ++round) {
    (void)QTest::qWaitFor([&] { return done; }, 50);
    peak = std::max(peak, residentBytes() - baseline);
    if (!done) clock.advance(1s);
  }
  EXPECT_TRUE(done) << "the request never ended";
  EXPECT_LT(peak, kMemoryMargin) << "memory grew by " << peak / kMiB << " MiB";
  return failure;
}

// Trusts the development authority in the process's default TLS configuration (what the help
// desk and the plain HTTP clients use) while it lives.
class TrustDevAuthority {
 public:
  TrustDevAuthority() : saved_(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration trusting = saved_;
    trusting.addCaCertificate(peers::devCaCertificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
  }
  ~TrustDevAuthority() { QSslConfiguration::setDefaultConfiguration(saved_); }
  TrustDevAuthority(const TrustDevAuthority&) = delete;
  TrustDevAuthority& operator=(const TrustDevAuthority&) = delete;

 private:
  QSslConfiguration saved_;
};

class HostilePeersTest : public ::testing::Test {
 protected:
  void expectAllClosed() {
    EXPECT_TRUE(test::waitUntil([&] { return server.openConnections() == 0; }))
        << server.openConnections() << " connections still open: the reply was not aborted";
  }

  // The readers of answers from outside against `peer`'s endless bodies.
  void readEndlessBodies(velmorin::testing::FloodPeer& peer, bool tls);

  FakeClock clock;
  HostileServer server;
};

// Every bad answer of the table fails each client with an error, the connection is closed and
// memory stays bounded: the endless and oversized bodies by the size bound, the short one by
// its declared length or the receive limit, the slow head by the receive limit.
TEST_F(HostilePeersTest, EveryHttpClientEndsEveryBadAnswerWithAnError) {
  struct Client {
    const char* name;
    std::function<QCoro::Task<QByteArray>(QString path)> get;
  };
  AppHttpClient ipLookup(QStringLiteral("test"), clock, nullptr, HttpClientOptions{.timeout = 5s});
  AppwriteClientConfig config;
  config.endpoint = server.url(QStringLiteral("/v1"));
  config.cookieStorage = std::make_shared<MemoryCookieStorage>();
  config.timeout = 5s;
  config.clock = &clock;
  AppwriteClient backend(config);
  supportdesk::ChatwootHttpClient helpDesk(server.url(QString()), clock, {},
                                           supportdesk::ChatwootHttpClient::PhaseLimits{5s, 5s});
  const std::vector<Client> clients = {
      {"ip lookup",
       [&](QString path) -> QCoro::Task<QByteArray> {
         const HttpResponse r = co_await ipLookup.get(server.url(path));
         co_return r.body;
       }},
      {"backend",
       [&](QString path) -> QCoro::Task<QByteArray> {
         server.serveAs(QStringLiteral("/v1/account"), path);
         const QJsonValue v = co_await backend.call("GET", QStringLiteral("/account"));
         co_return QJsonDocument(v.toObject()).toJson();
       }},
      {"help desk",
       [&](QString path) -> QCoro::Task<QByteArray> {
         supportdesk::ChatwootHttpRequest request;
         request.path = path;
         const supportdesk::ChatwootHttpResponse r = co_await helpDesk.send(std::move(request));
         co_return r.body;
       }},
  };
  const qint64 baseline = residentBytes();
  for (const Client& client : clients) {
    for (const char* path : {"/endless", "/oversized", "/short", "/short-close", "/slow-headers"}) {
      SCOPED_TRACE(std::string(client.name) + " " + path);
      const QString failure = failureOf(client.get(QString::fromLatin1(path)), clock, baseline);
      EXPECT_FALSE(failure.isEmpty()) << "a bad answer was taken as success";
      expectAllClosed();
    }
  }
}

// A time-out names the phase that ran out: a head that never ends is no answer, a body that
// stops after its head is no data. The aborted reply is not read after it was closed.
TEST_F(HostilePeersTest, TimeOutTextsNameThePhaseThatRanOut) {
  AppHttpClient client(QStringLiteral("test"), clock, nullptr, HttpClientOptions{.timeout = 5s});
  const qint64 baseline = residentBytes();
  const test::WarningCollector warnings;
  for (const auto& phase : {std::pair{"/slow-headers", "No answer within 5 s"},
                            std::pair{"/short", "No data within 5 s"}}) {
    const char* const path = phase.first;
    const char* const text = phase.second;
    SCOPED_TRACE(path);
    auto get = [&]() -> QCoro::Task<QByteArray> {
      co_return (co_await client.get(server.url(QString::fromLatin1(path)))).body;
    };
    const QString failure = failureOf(get(), clock, baseline);
    EXPECT_TRUE(failure.startsWith(QLatin1String(text))) << failure.toStdString();
  }
  const QString seen = warnings.warnings().join(QLatin1Char('\n'));
  EXPECT_FALSE(seen.contains(QLatin1String("not open"))) << seen.toStdString();
}

// A read the caller gives up on is aborted on the network, not read on: the account read of the
// start-up connect stops when its token is cancelled.
TEST_F(HostilePeersTest, AnAbandonedAccountReadStopsReading) {
  server.serveAs(QStringLiteral("/v1/account"), QStringLiteral("/trickle"));
  AppwriteClientConfig config;
  config.endpoint = server.url(QStringLiteral("/v1"));
  config.cookieStorage = std::make_shared<MemoryCookieStorage>();
  config.clock = &clock;
  QtAppwriteConnectNetwork network(clock);
  CancelToken giveUp;
  bool ended = false;
  auto read = [](QtAppwriteConnectNetwork& net, AppwriteClient client, CancelToken token,
                 bool& end) -> QCoro::Task<> {
    try {
      (void)co_await net.readAccount(client, token);
    } catch (const AppwriteException&) {
    }
    end = true;
  };
  auto reading = read(network, AppwriteClient(config), giveUp, ended);
  ASSERT_TRUE(
      test::waitUntil([&] { return server.requests().contains(QStringLiteral("/v1/account")); }));
  ASSERT_TRUE(test::waitUntil([&] { return server.openConnections() == 1; }));
  giveUp.cancel();
  EXPECT_TRUE(test::waitUntil([&] { return ended; }));
  expectAllClosed();
}

// Frames and messages above the channel's bound close it with "too much data": a flood of
// 1 MiB frames and one frame that declares 1 GiB.
TEST_F(HostilePeersTest, WebSocketFloodsAndHugeFramesCloseTheChannel) {
  const qint64 baseline = residentBytes();
  for (const char* path : {"/ws/flood", "/ws/huge"}) {
    SCOPED_TRACE(path);
    QWebSocket socket;
    limitWebSocket(socket, ReplyKind::helpDeskPush, QStringLiteral("test"));
    int messages = 0;
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&](const QString&) { ++messages; });
    bool closed = false;
    QObject::connect(&socket, &QWebSocket::disconnected, [&] { closed = true; });
    socket.open(QUrl(server.wsUrl(QString::fromLatin1(path))));
    EXPECT_TRUE(test::waitUntil([&] { return closed; }));
    EXPECT_EQ(socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_EQ(messages, 0);
    EXPECT_LT(residentBytes() - baseline, kMemoryMargin);
    expectAllClosed();
  }
}

// A WebSocket upgrade that fails (a wrong accept key, or header lines without end, each followed
// by bytes at full speed) ends the connection at once, on both channels, in plain and TLS: the
// socket reports the failure but would read on. Each channel then opens again after its pause,
// and fails the same way; the peer writes no more than the sockets' buffers hold per connection
// and memory stays bounded. (The backend's realtime channel is always TLS.)
TEST_F(HostilePeersTest, AFailedWebSocketUpgradeClosesTheChannelWhichOpensAgain) {
  using velmorin::testing::FloodPeer;
  const TrustDevAuthority trust;
  const qint64 baseline = residentBytes();
  for (const FloodPeer::Mode mode : {FloodPeer::Mode::badAccept, FloodPeer::Mode::upgrade}) {
    for (const FloodPeer::Tls tls : {FloodPeer::Tls::off, FloodPeer::Tls::on}) {
      for (const bool realtime : {false, true}) {
        if (realtime && tls == FloodPeer::Tls::off) continue;
        SCOPED_TRACE(std::string(mode == FloodPeer::Mode::badAccept ? "wrong accept key"
                                                                    : "endless header lines") +
                     (tls == FloodPeer::Tls::on ? ", TLS, " : ", plain, ") +
                     (realtime ? "backend realtime" : "help desk push"));
        FloodPeer peer(mode, tls);
        ASSERT_NE(peer.port(), 0);
        const QString base = QStringLiteral("%1://127.0.0.1:%2")
                                 .arg(tls == FloodPeer::Tls::on ? "https" : "http")
                                 .arg(peer.port());
        // The channel under test, open while these live.
        std::optional<AppwriteClient> backend;
        std::optional<StreamSubscription> realtimeEvents;
        QTemporaryDir dir;
        supportdesk::ChatBoxStore store;
        std::unique_ptr<supportdesk::ChatwootClientService> helpDesk;
        QList<int> losses;
        std::optional<StreamSubscription> lossEvents;
        if (realtime) {
          AppwriteClientConfig config;
          config.endpoint = base + QStringLiteral("/v1");
          config.cookieStorage = std::make_shared<MemoryCookieStorage>();
          config.clock = &clock;
          config.extraCaCertificates = {peers::devCaCertificate().toPem()};
          backend.emplace(config);
          realtimeEvents.emplace(AppwriteRealtime(*backend)
                                     .subscribe({QStringLiteral("documents")})
                                     .listen([](const AppwriteRealtimeMessage&) {}));
        } else {
          supportdesk::LocalStorage::openDB(dir.path(), store);
          helpDesk = std::make_unique<supportdesk::ChatwootClientService>(
              base, QStringLiteral("inbox"),
              supportdesk::LocalStorage::forInstance(QStringLiteral("k"), true, store), clock);
          lossEvents.emplace(helpDesk->channelLost().listen([&](int failed) { losses << failed; }));
          helpDesk->startWebSocketConnection(QStringLiteral("token"));
        }
        // Each connection must close before the clock moves on to the channel's next open.
        EXPECT_TRUE(test::waitUntil([&] {
          if (peer.accepted() > 0 && peer.open() == 0) clock.advance(30s);
          return peer.accepted() >= 3 && peer.open() == 0;
        })) << peer.accepted()
            << " connections, " << peer.open() << " open";
        EXPECT_LT(peer.written(), peer.accepted() * 32 * kMiB) << "a channel went on reading";
        EXPECT_LT(residentBytes() - baseline, kMemoryMargin);
        if (!realtime) {
          ASSERT_GE(losses.size(), 2);
          EXPECT_EQ(losses.mid(0, 2), (QList<int>{0, 1}));  // the pause grows with each failure
        }
        realtimeEvents.reset();
        if (helpDesk) helpDesk->closeWebSocket();
        EXPECT_TRUE(test::waitUntil([&] { return peer.open() == 0; }));
      }
    }
  }
}

// Each reader against a body without end sent at full loopback speed from another thread (where
// the network layer's progress signals come far too late to bound anything): it fails, its
// memory stays bounded, and it stops reading: its connection is closed, and what the peer could
// write after the failure is what the sockets' buffers hold, not the rest of the flood. Over
// TLS the peer would take HTTP/2 (whose reader Qt does not bound): no request, a redirected one
// neither, offers it by ALPN, and each goes out as HTTP/1.1, so that the same bounds hold there.
TEST_F(HostilePeersTest, EveryReaderClosesAnEndlessBodyAtFullSpeed) {
  using velmorin::testing::FloodPeer;
  for (const FloodPeer::Tls tls : {FloodPeer::Tls::off, FloodPeer::Tls::on}) {
    SCOPED_TRACE(tls == FloodPeer::Tls::on ? "TLS" : "plain");
    FloodPeer peer(FloodPeer::Mode::body, tls);
    ASSERT_NE(peer.port(), 0);
    readEndlessBodies(peer, tls == FloodPeer::Tls::on);
  }
}

void HostilePeersTest::readEndlessBodies(velmorin::testing::FloodPeer& peer, bool tls) {
  const QString base =
      QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "https" : "http").arg(peer.port());
  const TrustDevAuthority trust;
  AppHttpClient ipLookup(QStringLiteral("test"), clock, nullptr, HttpClientOptions{.timeout = 5s});
  AppwriteClientConfig config;
  config.endpoint = base + QStringLiteral("/v1");
  config.cookieStorage = std::make_shared<MemoryCookieStorage>();
  config.timeout = 5s;
  config.clock = &clock;
  config.extraCaCertificates = {peers::devCaCertificate().toPem()};
  AppwriteClient backend(config);
  supportdesk::ChatwootHttpClient helpDesk(base, clock, {},
                                           supportdesk::ChatwootHttpClient::PhaseLimits{5s, 5s});
  supportdesk::LinkPreviewFetcher previews(
      clock, {}, {}, [](const QHostAddress&) { return true; });  // loopback allowed here
  const std::vector<std::pair<const char*, std::function<QCoro::Task<QByteArray>()>>> readers = {
      {"ip lookup",
       [&]() -> QCoro::Task<QByteArray> {
         co_return (co_await ipLookup.get(base + QStringLiteral("/json/"))).body;
       }},
      {"ip lookup, redirected",
       [&]() -> QCoro::Task<QByteArray> {
         co_return (co_await ipLookup.get(base + QStringLiteral("/redirect/json/"))).body;
       }},
      {"backend",
       [&]() -> QCoro::Task<QByteArray> {
         const QJsonValue v = co_await backend.call("GET", QStringLiteral("/account"));
         co_return QJsonDocument(v.toObject()).toJson();
       }},
      {"help desk",
       [&]() -> QCoro::Task<QByteArray> {
         supportdesk::ChatwootHttpRequest request;
         request.path = QStringLiteral("/api/v1/widget/messages");
         co_return (co_await helpDesk.send(std::move(request))).body;
       }},
      {"link preview",
       [&]() -> QCoro::Task<QByteArray> {
         const std::optional<supportdesk::LinkPreview> preview =
             co_await previews.fetch(base + QStringLiteral("/page"));
         if (preview) co_return QByteArray("a preview");
         throw HttpClientError(HttpErrorKind::badResponse, QStringLiteral("no preview"));
       }},
  };
  if (tls) {
    // The peer takes HTTP/2 from a client that offers it, as Qt's requests do by default (whose
    // reader then takes the peer's bytes as frames without end).
    {
      QNetworkAccessManager manager;
      const std::unique_ptr<QNetworkReply> reply(
          manager.get(QNetworkRequest(QUrl(base + QStringLiteral("/json")))));
      EXPECT_TRUE(test::waitUntil([&] { return !peer.alpn().empty(); }));
      reply->abort();
    }
    ASSERT_EQ(peer.alpn().size(), 1u);
    EXPECT_EQ(peer.alpn()[0].picked, "h2");
    EXPECT_TRUE(test::waitUntil([&] { return peer.open() == 0; }));
  }
  const qint64 baseline = residentBytes();
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    const int connections = peer.accepted();
    const qsizetype requests = peer.requestLines().size();
    const std::size_t handshakes = peer.alpn().size();
    const QString failure = failureOf(read(), clock, baseline);
    EXPECT_FALSE(failure.isEmpty()) << "an endless body was taken as an answer";
    EXPECT_GT(peer.accepted(), connections);
    const std::int64_t atFailure = peer.written();
    EXPECT_TRUE(test::waitUntil([&] { return peer.open() == 0; }))
        << "the reader did not close its connection";
    EXPECT_LT(peer.written() - atFailure, 32 * kMiB) << "the reader went on reading";
    // The request (each of a redirect) went out as HTTP/1.1; over TLS HTTP/2 was not offered.
    const QByteArrayList lines = peer.requestLines().mid(requests);
    EXPECT_FALSE(lines.isEmpty());
    for (const QByteArray& line : lines) EXPECT_TRUE(line.endsWith(" HTTP/1.1")) << line.data();
    if (tls) {
      const std::vector<velmorin::testing::FloodPeer::Alpn> alpn = peer.alpn();
      ASSERT_GT(alpn.size(), std::size_t(handshakes));
      for (std::size_t i = std::size_t(handshakes); i < alpn.size(); ++i) {
        EXPECT_FALSE(alpn[i].offered.contains("h2")) << alpn[i].offered.join(',').data();
        EXPECT_NE(alpn[i].picked, "h2");
      }
    }
  }
}

// A UI thread held up while a request runs (a busy machine) leaves the network thread to
// connect, send and read on its own: the answer's read buffer cap reaches that thread before the
// answer's first byte all the same, for a request (held up right after its start), a request
// with a body (which starts on the next turn of the loop, and takes its body from the UI thread:
// held up once the body is out) and the request of a redirect (held up right after it starts).
// While nothing reads, the peer can write no more than the sockets' buffers and the cap hold;
// then the reply fails by its size bound, with its connection closed.
TEST_F(HostilePeersTest, TheReadCapHoldsFromTheFirstByteWhileTheUiThreadIsHeldUp) {
  velmorin::testing::FloodPeer peer(velmorin::testing::FloodPeer::Mode::body);
  ASSERT_NE(peer.port(), 0);
  enum class Start { plain, withBody, redirected };
  const std::pair<Start, const char*> starts[] = {
      {Start::plain, "a request"},
      {Start::withBody, "a request with a body"},
      {Start::redirected, "a redirect"},
  };
  for (const auto& [kind, name] : starts) {
    SCOPED_TRACE(name);
    const Start start = kind;  // lambdas below take it
    const int connections = peer.accepted();
    std::int64_t heldUpWritten = -1;
    // Nothing runs on the UI thread until the peer's writes stall, or it has written far more
    // than a capped reader lets through.
    const auto holdUp = [&] {
      const std::int64_t from = peer.written();
      const auto end = std::chrono::steady_clock::now() + test::kWaitLimit;
      while (!peer.stalled() && peer.written() - from < 64 * kMiB &&
             std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
      heldUpWritten = peer.written() - from;
    };
    QNetworkAccessManager manager;
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                 .arg(peer.port())
                 .arg(start == Start::redirected ? "/redirect/json" : "/json")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* const reply = startCapped(request, [&](const QNetworkRequest& r) {
      return start == Start::withBody ? manager.post(r, QByteArray("{}")) : manager.get(r);
    });
    if (start == Start::plain) holdUp();
    ReplyLimits limits(reply, clock, 5s, 5s, ReplyKind::ipLookup);
    if (start == Start::withBody) {
      QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                       [&](qint64 sent, qint64 total) {
                         if (total > 0 && sent == total) holdUp();
                       });
    }
    if (start == Start::redirected) {
      // The redirect's request starts on the next turn of the loop: held up right after that.
      QObject::connect(reply, &QNetworkReply::redirected, reply,
                       [&] { QMetaObject::invokeMethod(reply, holdUp, Qt::QueuedConnection); });
    }
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_GE(heldUpWritten, 0) << "the request was not held up";
    EXPECT_LT(heldUpWritten, 32 * kMiB) << "the network thread read past the cap";
    EXPECT_TRUE(limits.tooLarge());
    EXPECT_EQ(peer.accepted(), connections + (start == Start::redirected ? 2 : 1));
    const std::int64_t atFailure = peer.written();
    EXPECT_TRUE(test::waitUntil([&] { return peer.open() == 0; }))
        << "the aborted reply's connection stays open";
    EXPECT_LT(peer.written() - atFailure, 32 * kMiB) << "the network thread went on reading";
  }
}

// A server document's VMess link whose payload nests 10,000 levels (and one whose member is an
// object) is refused with an error; the server is left out with a warning, nothing crashes.
TEST(HostileLinks, ADeeplyNestedOrStructuredVmessPayloadIsRefused) {
  const auto vmess = [](const QByteArray& json) {
    return QStringLiteral("vmess://") + QString::fromLatin1(json.toBase64());
  };
  const QByteArray head = R"({"add":"server.example","id":"u","port":"443","net":)";
  // As deep as a link within the length bound can nest (a longer one is refused for its length).
  const QByteArray deep = head + QByteArray(10000, '[') + QByteArray(10000, ']') + "}";
  const QByteArray deepElsewhere =
      R"({"add":"server.example","id":"u","port":"443","x":)" + QByteArray(20000, '{') + "}";
  const struct {
    const char* name;
    QByteArray payload;
    const char* reason;
  } cases[] = {
      {"nested 10,000 levels", deep, "nested deeper than 64 levels"},
      {"nested in another member", deepElsewhere, "nested deeper than 64 levels"},
      {"an object as the transport", head + R"({"a":["b"]}})", R"(VMess "net" that is a list)"},
      {"a list as the port", R"({"add":"server.example","id":"u","port":[443]})",
       R"(VMess "port" that is a list)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)parseUrlToOutbound(vmess(c.payload), QStringLiteral("tag"));
      ADD_FAILURE() << "the link was read";
    } catch (const LinkDecodeError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.reason))) << e.what();
    }
  }
  // Through the configuration builder: the server is left out with a warning.
  QStringList warnings;
  DynamicConfigService service({}, [&](const QString& warning) { warnings << warning; });
  const QList<ServerEntity> servers{ServerEntity(QStringLiteral("1"), QStringLiteral("Land"),
                                                 QStringLiteral("Deep"), vmess(deep))};
  const QString config = service.generateConfig(servers, servers.first(), QStringLiteral("Auto"));
  EXPECT_FALSE(config.contains(QLatin1String("server.example")));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings.first().contains(QLatin1String("nested deeper")))
      << warnings.first().toStdString();
}

}  // namespace
