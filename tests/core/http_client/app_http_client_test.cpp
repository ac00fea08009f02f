#include "core/http_client/app_http_client.h"

#include "core/http_client/http_client_error.h"
#include "core/http_client/http_client_provider.h"
#include "core/utils/recording_log_sink.h"
#include "servers/local_http_server.h"
#include "support/fake_clock.h"
#include "support/wait.h"

#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace velmorin;
using namespace velmorin::testing;
using namespace std::chrono_literals;

namespace {

const QString kUserAgent = QStringLiteral("VelmorinVPN/1.2.3 (linux) test");

// A fake clock that also records the delay of every timer started on it.
class RecordingClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return fake.now(); }
  QDateTime currentDateTime() const override { return fake.currentDateTime(); }
  TimerHandle singleShot(Millis delay, std::function<void()> fn) override {
    delays.push_back(delay);
    return fake.singleShot(delay, std::move(fn));
  }
  TimerHandle periodic(Millis interval, std::function<void()> fn) override {
    return fake.periodic(interval, std::move(fn));
  }
  // How often a request's phase limit was set: as a try begins, as it connects and once its
  // request went out.
  int limitsSet() const {
    return static_cast<int>(std::count(delays.begin(), delays.end(), AppHttpClient::kTimeout));
  }
  // The waits between tries: every timer but the 15 s request limits.
  std::vector<Millis> waits() const {
    std::vector<Millis> result;
    for (Millis d : delays) {
      if (d != AppHttpClient::kTimeout && d != replyBound(ReplyKind::ipLookup).maxDuration)
        result.push_back(d);
    }
    return result;
  }

  FakeClock fake;
  std::vector<Millis> delays;
};

struct Captured {
  bool done = false;
  std::optional<HttpResponse> response;
  std::optional<HttpClientError> error;
};

QCoro::Task<> capture(QCoro::Task<HttpResponse> task, Captured& out) {
  try {
    out.response = co_await std::move(task);
  } catch (const HttpClientError& e) {
    out.error = e;
  }
  out.done = true;
}

// Runs a request to its end on the real event loop.
Captured fetch(AppHttpClient& client, const QString& url) {
  Captured out;
  auto task = capture(client.get(url), out);
  EXPECT_TRUE(test::waitUntil([&] { return out.done; }));
  return out;
}

}  // namespace

TEST(UtilHttpClient, SendsUserAgentAndBasicAuthorisationOnlyWithUserInfo) {
  LocalHttpServer server;
  AppHttpClient client(kUserAgent);

  const Captured plain = fetch(client, server.url("/plain"));
  ASSERT_TRUE(plain.response);
  EXPECT_EQ(plain.response->statusCode, 200);
  EXPECT_EQ(plain.response->body, "ok");

  const QString withUser = server.url("/auth").replace("http://", "http://u:p@");
  ASSERT_TRUE(fetch(client, withUser).response);

  ASSERT_EQ(server.requests().size(), 2);
  EXPECT_EQ(server.requests()[0].header("user-agent"), kUserAgent.toUtf8());
  EXPECT_FALSE(server.requests()[0].hasHeader("authorization"));
  EXPECT_EQ(server.requests()[1].header("authorization"), "Basic " + QByteArray("u:p").toBase64());
  EXPECT_EQ(server.requests()[1].header("user-agent"), kUserAgent.toUtf8());
}

TEST(UtilHttpClient, Retries503ThreeTimesAfterOneTwoAndThreeSeconds) {
  LocalHttpServer server([](const auto&) { return LocalHttpServer::Reply{503, "busy"}; });
  RecordingClock clock;
  AppHttpClient client(kUserAgent, clock);

  Captured out;
  auto task = capture(client.get(server.url()), out);
  const std::vector<Millis> expected{1000ms, 2000ms, 3000ms};
  for (qsizetype attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(test::waitUntil([&] { return clock.waits().size() == std::size_t(attempt); }));
    EXPECT_EQ(server.requests().size(), attempt);
    clock.fake.advance(expected[attempt - 1] - 1ms);
    test::drainEvents();
    EXPECT_EQ(server.requests().size(), attempt) << "retried before its wait was over";
    clock.fake.advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == attempt + 1; }));
  }
  ASSERT_TRUE(test::waitUntil([&] { return out.done; }));
  EXPECT_EQ(clock.waits(), expected);
  EXPECT_EQ(server.requests().size(), 4);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::badResponse);
  EXPECT_EQ(out.error->statusCode(), 503);
}

TEST(UtilHttpClient, PassesA404OnAtOnce) {
  LocalHttpServer server([](const auto&) { return LocalHttpServer::Reply{404, "no"}; });
  RecordingClock clock;
  AppHttpClient client(kUserAgent, clock);

  const Captured out = fetch(client, server.url());
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::badResponse);
  EXPECT_EQ(out.error->statusCode(), 404);
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_TRUE(clock.waits().empty());
}

TEST(UtilHttpClient, FallsBackToDirectWhenNothingListensOnTheProxyPort) {
  LocalHttpServer server;
  AppHttpClient client(kUserAgent);
  client.setProxyPort(closedLocalPort());

  const Captured out = fetch(client, server.url("/direct"));
  ASSERT_TRUE(out.response) << (out.error ? out.error->message().toStdString() : "");
  EXPECT_EQ(out.response->body, "ok");
  EXPECT_EQ(server.requests().size(), 1);
}

TEST(UtilHttpClient, FollowsTheMixedPortAndLogsEachChange) {
  struct Port final : MixedPortSource {
    Subscription watchMixedPort(std::function<void(int)> onPort) override {
      listener = std::move(onPort);
      listener(port);
      return {};
    }
    void set(int value) {
      port = value;
      listener(value);
    }
    int port = 0;
    std::function<void(int)> listener;
  };

  LocalHttpServer server;
  LocalHttpProxy proxy;
  RecordingLogSink log;
  AppHttpClient client(kUserAgent, Clock::system(), &log);
  Port mixedPort;
  mixedPort.port = proxy.port();
  client.followMixedPort(mixedPort);

  const Captured viaProxy = fetch(client, server.url("/x"));
  ASSERT_TRUE(viaProxy.response);
  EXPECT_EQ(viaProxy.response->body, "proxied");
  ASSERT_EQ(proxy.requestLines().size(), 1);
  EXPECT_EQ(proxy.requestLines()[0], "GET " + server.url("/x").toUtf8() + " HTTP/1.1");
  EXPECT_TRUE(server.requests().isEmpty());

  const quint16 closed = closedLocalPort();
  mixedPort.set(closed);
  const Captured direct = fetch(client, server.url("/y"));
  ASSERT_TRUE(direct.response);
  EXPECT_EQ(direct.response->body, "ok");
  EXPECT_EQ(proxy.requestLines().size(), 1);

  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].level, LogSeverity::Debug);
  EXPECT_EQ(log.lines[0].logger, "AppHttpClient");
  EXPECT_EQ(log.lines[0].message, QStringLiteral("setting proxy port: [%1]").arg(proxy.port()));
  EXPECT_EQ(log.lines[1].message, QStringLiteral("setting proxy port: [%1]").arg(closed));
}

TEST(UtilHttpClient, CancelIsNeverRetried) {
  SilentServer server;
  RecordingClock clock;
  AppHttpClient client(kUserAgent, clock);
  CancelToken token;

  Captured out;
  auto task =
      capture(client.get(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()), token), out);
  ASSERT_TRUE(test::waitUntil([&] { return server.bytesReceived() > 0; }));
  token.cancel();
  ASSERT_TRUE(test::waitUntil([&] { return out.done; }));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::cancel);
  EXPECT_TRUE(clock.waits().empty());
  EXPECT_EQ(server.connections(), 1);
}

TEST(UtilHttpClient, CancelDuringTheWaitEndsItWithoutAnotherTry) {
  LocalHttpServer server([](const auto&) { return LocalHttpServer::Reply{502, "bad gateway"}; });
  RecordingClock clock;
  AppHttpClient client(kUserAgent, clock);
  CancelToken token;

  Captured out;
  auto task = capture(client.get(server.url(), token), out);
  ASSERT_TRUE(test::waitUntil([&] { return !clock.waits().empty(); }));
  token.cancel();
  ASSERT_TRUE(test::waitUntil([&] { return out.done; }));  // the clock never moved
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::cancel);
  clock.fake.advance(10s);
  test::drainEvents();
  EXPECT_EQ(server.requests().size(), 1);
}

TEST(UtilHttpClient, SilentServerFailsWithReceiveTimeoutAfterRetries) {
  SilentServer server;
  RecordingClock clock;
  AppHttpClient client(kUserAgent, clock);

  Captured out;
  auto task = capture(client.get(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())), out);
  qint64 received = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    ASSERT_TRUE(test::waitUntil([&] { return server.bytesReceived() > received; }));
    received = server.bytesReceived();
    // The client hears that its request went out after the server may have read it.
    ASSERT_TRUE(test::waitUntil([&] { return clock.limitsSet() == 3 * (attempt + 1); }));
    clock.fake.advance(AppHttpClient::kTimeout - 1ms);
    EXPECT_FALSE(out.done);
    clock.fake.advance(1ms);
    if (attempt < 3) clock.fake.advance(AppHttpClient::kRetryDelays[attempt]);
  }
  ASSERT_TRUE(test::waitUntil([&] { return out.done; }));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::receiveTimeout);
  EXPECT_EQ(clock.waits(), (std::vector<Millis>{1000ms, 2000ms, 3000ms}));
}

TEST(UtilHttpClient, ProviderBuildsOneClientThatFollowsTheMixedPort) {
  struct Port final : MixedPortSource {
    Subscription watchMixedPort(std::function<void(int)> onPort) override {
      onPort(port);
      return {};
    }
    int port = closedLocalPort();
  };
  LocalHttpServer server;
  ProviderContainer container(
      {httpUserAgentProvider.overrideWithValue(kUserAgent),
       mixedPortSourceProvider.overrideWithValue(std::make_shared<Port>())});
  const auto client = container.read(httpClientProvider);
  EXPECT_EQ(container.read(httpClientProvider), client);

  // Nothing listens on the mixed port: the request goes out directly.
  const Captured out = fetch(*client, server.url());
  ASSERT_TRUE(out.response);
  EXPECT_EQ(server.requests().first().header("user-agent"), kUserAgent.toUtf8());

  ProviderContainer early({mixedPortSourceProvider.overrideWithValue(std::make_shared<Port>())});
  EXPECT_ANY_THROW(early.read(httpClientProvider));
}
