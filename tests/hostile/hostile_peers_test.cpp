// Hostile peers: every answer read from outside ends in a clear error within its bound, the
// network reply itself is aborted, and the process's memory stays bounded meanwhile.

#include "core/appwrite/appwrite_client.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/appwrite/cookie_storage.h"
#include "core/appwrite/staged_connector.h"
#include "core/http_client/app_http_client.h"
#include "core/http_client/http_client_error.h"
#include "core/http_client/websocket_limits.h"
#include "hostile/hostile_server.h"
#include "support/fake_clock.h"
#include "support/wait.h"
#include "supportdesk/data/remote/service/chatwoot_http_client.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <functional>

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
    QTest::qWaitFor([&] { return done; }, 50);
    peak = std::max(peak, residentBytes() - baseline);
    if (!done) clock.advance(1s);
  }
  EXPECT_TRUE(done) << "the request never ended";
  EXPECT_LT(peak, kMemoryMargin) << "memory grew by " << peak / kMiB << " MiB";
  return failure;
}

class HostilePeersTest : public ::testing::Test {
 protected:
  void expectAllClosed() {
    EXPECT_TRUE(test::waitUntil([&] { return server.openConnections() == 0; }))
        << server.openConnections() << " connections still open: the reply was not aborted";
  }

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

}  // namespace
