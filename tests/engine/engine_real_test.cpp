// The real engine on the client's own path: share link → configuration builder → connection
// repository → engine, against real proxy servers on loopback (Debian's v2ray and ss-server).
#ifdef VELMORIN_REAL_ENGINE

#include "core/localization/translations.h"
#include "engine/real_engine_fixture.h"
#include "features/config/data/dynamic_config_service.h"
#include "singbox/service/singbox_native_library.h"
#include "singbox/service/singbox_service.h"
#include "support/engine_library.h"
#include "support/process_status.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using test::await;
using test::FakePlatform;
using test::freePort;
using test::kPageBody;
using Json = nlohmann::ordered_json;

using test::kTimeoutDelay;

using testing::processStatus;

// A test makes its configuration with configFor, connects, and judges the outcome by what fetch
// returns, what the proxy servers logged and what the engine wrote to boxLog. tagOf reads the tags
// configFor stored, so it answers for the latest call.
class RealEngine : public test::RealEngineFixture {
 protected:
  /// The client's configuration for `links` (ids "1", "2", ...), the automatic choice when
  /// `automatic`, else the first server.
  QString configFor(const QStringList& links, bool automatic = false) {
    QList<ServerEntity> list;
    for (int i = 0; i < links.size(); ++i) {
      // The number goes into the id and the city, so links[0] becomes id "1" in City1. tagOf
      // relies on the tag ending in that city name.
      list << ServerEntity(QString::number(i + 1), QStringLiteral("Land"),
                           QStringLiteral("City%1").arg(i + 1), links[i]);
    }
    // Without `automatic`, `links` must not be empty, since list.first() needs an element.
    const ServerEntity selected =
        automatic ? ServerEntity(QStringLiteral("AUTO"), {}, {}, {}) : list.first();
    const QString config =
        DynamicConfigService().generateConfig(list, selected, QStringLiteral("Auto"));
    const Json parsed = Json::parse(config.toStdString());
    // Emptied first, so that a second call in the same test replaces the tags instead of adding to
    // them.
    tags.clear();
    for (const Json& o : parsed["outbounds"]) {
      // The automatic group is an outbound too. Leaving out the urltest type keeps it from being
      // counted as a server: three links give three tags.
      if (o["type"] != "urltest") tags << QString::fromStdString(o["tag"].get<std::string>());
    }
    return config;
  }
  /// The tag of the n-th server (from 1) of the last configuration.
  QString tagOf(int n) const {
    for (const QString& tag : tags) {
      // Comparing the end keeps the numbers apart: a tag ending in City11 does not end in City1.
      // With no match the result is an empty string.
      if (tag.endsWith(QStringLiteral("City%1").arg(n))) return tag;
    }
    return {};
  }
  /// The group `group`'s member `tag` in the last group message, when it was there.
  static std::optional<SingboxOutboundGroupItem> itemOf(const QList<SingboxOutboundGroup>& groups,
                                                        const QString& group, const QString& tag) {
    // The item is returned by value, so it stays valid when the next group message replaces the
    // list. A missing group and a missing member both give nullopt.
    for (const auto& g : groups) {
      if (g.tag() != group) continue;
      for (const auto& item : g.items()) {
        if (item.tag() == tag) return item;
      }
    }
    return std::nullopt;
  }
  QStringList tags;  // the outbound tags of the last configuration
};

TEST_F(RealEngine, EveryProtocolCarriesHttpAndSocksTrafficCountedAndStopFreesThePort) {
  struct Case {
    const char* name;
    QString link;
    // The page's body alone would not prove that the proxy was used. This condition looks for the
    // traffic in the log of the server that should have carried it.
    std::function<bool()> serverSawIt;
  };
  const QByteArray pagePort = QByteArray::number(page.port());
  const auto inAccessLog = [&](const char* email) {
    // `email` is captured by value because the returned condition runs after this call has ended.
    // Two entries are needed, one for the HTTP fetch and one for the SOCKS fetch.
    return [&, email] { return servers->accessLog().count(QByteArray("email: ") + email) >= 2; };
  };
  const std::vector<Case> cases = {
      {"vless over TCP+TLS", servers->vlessLink("nl"), inAccessLog("vless")},
      {"vmess over WebSocket", servers->vmessLink("de"), inAccessLog("vmess")},
      {"trojan over TLS", servers->trojanLink("fi"), inAccessLog("trojan")},
      {"shadowsocks on v2ray", servers->shadowsocksLink("pl"), inAccessLog("shadowsocks")},
      {"shadowsocks on ss-server", servers->ssServerLink("jp"),
       [&] { return servers->ssServerLog().contains(pagePort); }},
  };
  qint64 downlinkTotal = 0;
  // Each message already carries a total, so the handler overwrites the variable and does not add
  // to it.
  auto statsSub = engine->watchStats().listen(
      [&](const SingboxStats& s) { downlinkTotal = s.downlinkTotal(); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(connect(configFor({c.link}))) << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody) << boxLog().toStdString();
    EXPECT_EQ(fetch(QNetworkProxy::Socks5Proxy), kPageBody) << boxLog().toStdString();
    // The log may be written after the client has its reply, so the check waits instead of looking
    // once.
    EXPECT_TRUE(test::waitUntil(c.serverSawIt));
    // What the mixed port's clients received: the two pages with their HTTP heads.
    EXPECT_TRUE(test::waitUntil([&] { return downlinkTotal > 2 * kPageBody.size(); }))
        << downlinkTotal;
    ASSERT_TRUE(disconnect());
    // Listening on the port fails while the engine still holds it. The socket closes at the end of
    // this round, which lets the next case's engine take the port.
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, options.mixedPort))
        << "stop frees the mixed port";
    // Without the reset, the next case could pass its byte check on this case's total.
    downlinkTotal = 0;
  }
}

TEST_F(RealEngine, UrlTestMeasuresMembersAndTheSelectorMovesTheTraffic) {
  const quint16 deadPort = freePort();
  QString dead = servers->trojanLink("gone");
  // The colon and question mark around the port keep the same digits elsewhere in the link from
  // being replaced.
  dead.replace(QStringLiteral(":%1?").arg(servers->trojanPort),
               QStringLiteral(":%1?").arg(deadPort));
  ASSERT_TRUE(
      connect(configFor({servers->vmessLink("de"), servers->trojanLink("fi"), dead}, true)));
  ASSERT_EQ(tags.size(), 3);

  QList<SingboxOutboundGroup> groups;
  auto groupsSub =
      engine->watchGroups().listen([&](const QList<SingboxOutboundGroup>& g) { groups = g; });
  // A right result says that the request was taken. The delays come later, through watchGroups.
  ASSERT_TRUE(await(engine->urlTest(QStringLiteral("auto")).run()).isRight());
  const auto delayOf = [&](const QString& tag) -> qint64 {
    for (const auto& g : groups) {
      if (g.tag() != QLatin1String("auto")) continue;
      for (const auto& item : g.items()) {
        if (item.tag() == tag) return item.urlTestDelay();
      }
    }
    // No group message yet, or no such member. The wait below asks for more than 0, so neither -1
    // nor 0 passes as a measurement.
    return -1;
  };
  // Each member's result arrives on its own.
  ASSERT_TRUE(test::waitUntil([&] {
    return delayOf(tagOf(3)) == kTimeoutDelay && delayOf(tagOf(1)) > 0 && delayOf(tagOf(2)) > 0;
  })) << boxLog().toStdString();
  for (int n = 1; n <= 2; ++n) {
    EXPECT_GT(delayOf(tagOf(n)), 0) << tagOf(n).toStdString();
    // The wait above accepts any positive delay, and a timeout is one too. This upper bound is
    // what shows that the member really answered.
    EXPECT_LT(delayOf(tagOf(n)), kTimeoutDelay) << tagOf(n).toStdString();
  }
  EXPECT_GE(page.requests().count(), 2) << "test requests through each live member";

  // The engine's selector "select" holds the group and each server: the traffic follows it.
  const auto emails = [&](const char* who) {
    return servers->accessLog().count(QByteArray("email: ") + who);
  };
  // Server 2 comes first and then server 1, so the two rounds expect different users in the log
  // and a selector stuck on one server fails one of them.
  for (const auto& [tag, user] : {std::pair{tagOf(2), "trojan"}, std::pair{tagOf(1), "vmess"}}) {
    const char* who = user;  // a lambda may not capture a structured binding in clang 14
    SCOPED_TRACE(who);
    ASSERT_TRUE(await(engine->selectOutbound(QStringLiteral("select"), tag).run()).isRight());
    // The URL tests have already left entries for these users, so what counts is growth after the
    // selection, not the mere presence of an entry.
    const qsizetype before = emails(who);
    EXPECT_EQ(fetch(QNetworkProxy::Socks5Proxy), kPageBody);
    EXPECT_TRUE(test::waitUntil([&] { return emails(who) > before; }));
  }
}

TEST_F(RealEngine, WrongCredentialsFailVisibly) {
  QString wrongPassword = servers->trojanLink("fi");
  wrongPassword.replace(QString::fromLatin1(testing::LoopbackProxies::kPassword),
                        QStringLiteral("not-the-password"));
  for (const QString& link :
       {servers->vlessLink("nl", QStringLiteral("00000000-0000-4000-8000-000000000000")),
        wrongPassword}) {
    SCOPED_TRACE(link.toStdString());
    // The start succeeds even with wrong credentials. They show when a request is made, and then
    // as an error, not as a page.
    ASSERT_TRUE(connect(configFor({link})));
    EXPECT_TRUE(fetch(QNetworkProxy::HttpProxy).startsWith("error: "));
    EXPECT_TRUE(fetch(QNetworkProxy::Socks5Proxy).startsWith("error: "));
    ASSERT_TRUE(disconnect());
  }
  // An empty list also shows that the engine did not fall back to a direct connection when the
  // proxy refused it.
  EXPECT_TRUE(page.requests().isEmpty());
}

TEST_F(RealEngine, AnUnsupportedServerIsLeftOutBesideAWorkingOneAndAloneFailsTheStart) {
  // A cipher the engine does not speak.
  const QString unsupported = QStringLiteral("ss://rc4-md5:secret@127.0.0.1:9#old");
  ASSERT_TRUE(connect(configFor({unsupported, servers->vlessLink("nl")}, true)))
      << boxLog().toStdString();
  // The tags come from the generated configuration, not from the engine, so the server left out
  // still has one.
  const QString oldTag = tagOf(1);
  EXPECT_TRUE(boxLog().contains(("WARN outbound/shadowsocks[" + oldTag +
                                 "]: left out: the cipher \"rc4-md5\" is not supported")
                                    .toUtf8()))
      << boxLog().toStdString();
  EXPECT_EQ(fetch(QNetworkProxy::HttpProxy), kPageBody);
  QList<SingboxOutboundGroup> groups;
  auto groupsSub =
      engine->watchGroups().listen([&](const QList<SingboxOutboundGroup>& g) { groups = g; });
  ASSERT_TRUE(test::waitUntil([&] { return !groups.isEmpty(); }));
  const auto reported = itemOf(groups, QStringLiteral("auto"), oldTag);
  ASSERT_TRUE(reported);
  // The server left out stays in the group's report, with the timeout delay in place of a
  // measurement and the reason beside it.
  EXPECT_EQ(reported->urlTestDelay(), kTimeoutDelay);
  EXPECT_EQ(reported->reason(), QStringLiteral("the cipher \"rc4-md5\" is not supported"));
  EXPECT_FALSE(itemOf(groups, QStringLiteral("auto"), tagOf(2))->reason());
  ASSERT_TRUE(disconnect());

  // Alone it fails the start, and the user reads which server and why.
  statuses.clear();
  // The request itself is accepted even though the engine cannot start. The failure arrives
  // afterwards as a status, and clearing `statuses` beforehand keeps those of the first connection
  // out of it.
  ASSERT_TRUE(await(repository->connect(configFor({unsupported}), options, false).run()).isRight());
  ASSERT_TRUE(test::waitUntil(
      [&] { return !statuses.isEmpty() && statuses.last().connectionFailure().has_value(); }));
  EXPECT_TRUE(boxLog().contains("no usable outbound")) << boxLog().toStdString();
  const FailurePair shown = statuses.last().connectionFailure()->present(Translations());
  EXPECT_EQ(shown.type, QStringLiteral("Unexpected Failure"));
  // configFor has run again for the single link, so tagOf(1) now reads that configuration.
  EXPECT_EQ(shown.message, tagOf(1) + QStringLiteral(": the cipher \"rc4-md5\" is not supported"));
}

TEST_F(RealEngine, AServerThatDoesNotAnswerAndAWrongCertificateGiveTheirOwnReasons) {
  QString dead = servers->trojanLink("gone");
  dead.replace(QStringLiteral(":%1?").arg(servers->trojanPort),
               QStringLiteral(":%1?").arg(freePort()));
  QString wrongName = servers->vlessLink("nl");
  // Only the name to verify changes. Address and port still lead to the running server, so the
  // failure comes from its certificate and not from a dead connection.
  wrongName.replace(QStringLiteral("sni=localhost"), QStringLiteral("sni=wrong.invalid"));
  ASSERT_TRUE(connect(configFor({servers->vmessLink("de"), dead, wrongName}, true)))
      << boxLog().toStdString();
  QList<SingboxOutboundGroup> groups;
  auto groupsSub =
      engine->watchGroups().listen([&](const QList<SingboxOutboundGroup>& g) { groups = g; });
  ASSERT_TRUE(await(engine->urlTest(QStringLiteral("auto")).run()).isRight());
  // An empty string means that the member is reported without a reason, while "(missing)" means
  // that it is not in the message at all.
  const auto reasonOf = [&](int n) {
    const auto item = itemOf(groups, QStringLiteral("auto"), tagOf(n));
    return item ? item->reason().value_or(QString()) : QStringLiteral("(missing)");
  };
  // "(missing)" until the first group message has come: wait for real reasons.
  const auto explained = [&](int n) {
    return !reasonOf(n).isEmpty() && reasonOf(n) != QStringLiteral("(missing)");
  };
  ASSERT_TRUE(test::waitUntil([&] { return explained(2) && explained(3); }))
      << boxLog().toStdString();
  // This also proves that server 1 was reported, since an absent member would give "(missing)".
  EXPECT_EQ(reasonOf(1), QString());
  EXPECT_EQ(reasonOf(2), QStringLiteral("the server did not answer"));
  EXPECT_EQ(reasonOf(3), QStringLiteral("the server's certificate is not valid for wrong.invalid"));
  EXPECT_TRUE(boxLog().contains("url test: the server did not answer")) << boxLog().toStdString();
}

TEST_F(RealEngine, SocksUdpCarriesADnsQueryThroughShadowsocksForAsLongAsItsTcpConnection) {
  // A DNS server of our own: it answers every query with one A record.
  QUdpSocket dns;
  ASSERT_TRUE(dns.bind(QHostAddress::LocalHost, 0));
  int queries = 0;
  QObject::connect(&dns, &QUdpSocket::readyRead, [&] {
    // One readyRead may stand for several datagrams, so the loop empties the queue.
    while (dns.hasPendingDatagrams()) {
      const QNetworkDatagram query = dns.receiveDatagram();
      QByteArray answer = query.data();
      // A DNS header is 12 bytes long. Anything shorter is neither counted nor answered, and the
      // byte writes below stay in range.
      if (answer.size() < 12) continue;
      ++queries;
      answer[2] = char(0x81), answer[3] = char(0x80), answer[7] = 1;  // a response with one answer
      answer += QByteArray::fromHex("c00c000100010000003c00047f000007");
      dns.writeDatagram(answer, query.senderAddress(), quint16(query.senderPort()));
    }
  });
  ASSERT_TRUE(connect(configFor({servers->ssServerLink("jp")}))) << boxLog().toStdString();

  QTcpSocket control;
  control.connectToHost(QHostAddress::LocalHost, options.mixedPort);
  ASSERT_TRUE(control.waitForConnected(5000));
  // Returns what has come once `answerSize` bytes are there or five seconds pass without data. The
  // result may be short, so the callers check it.
  const auto exchange = [&](const QByteArray& out, qint64 answerSize) {
    control.write(out);
    QByteArray in;
    while (in.size() < answerSize && control.waitForReadyRead(5000)) in += control.readAll();
    return in;
  };
  ASSERT_EQ(exchange(QByteArray::fromHex("050100"), 2), QByteArray::fromHex("0500"));
  const QByteArray reply = exchange(QByteArray::fromHex("05030001000000000000"), 10);
  ASSERT_EQ(reply.size(), 10);
  ASSERT_EQ(reply.left(4), QByteArray::fromHex("05000001"));
  // The reply has four leading bytes, then the relay's address at offset 4 and its port at offset
  // 8, both in network byte order: port bytes 1f 90 mean 8080.
  const QHostAddress relayAddress(qFromBigEndian<quint32>(reply.constData() + 4));
  const quint16 relayPort = qFromBigEndian<quint16>(reply.constData() + 8);
  EXPECT_EQ(relayAddress, QHostAddress(QHostAddress::LocalHost));

  // example.test, type A: sent to our server through the relay, with the SOCKS5 UDP header.
  const QByteArray query =
      QByteArray::fromHex("abcd01000001000000000000076578616d706c6504746573740000010001");
  QByteArray datagram = QByteArray::fromHex("000000017f000001");
  // The port goes high byte first: 5353 is 0x14e9 and adds 14, then e9. The header is then 10
  // bytes long, which is where the checks below expect the DNS message to start.
  datagram += char(dns.localPort() >> 8), datagram += char(dns.localPort() & 0xff);
  QUdpSocket client;
  ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
  client.writeDatagram(datagram + query, relayAddress, relayPort);
  // The DNS server above answers from this same thread through its readyRead handler, so the wait
  // has to keep the event loop running.
  ASSERT_TRUE(test::waitUntil([&] { return client.hasPendingDatagrams(); }))
      << boxLog().toStdString();
  const QByteArray answer = client.receiveDatagram().data();
  EXPECT_EQ(answer.left(10), datagram) << "the answer names our server as its source";
  EXPECT_EQ(answer.mid(10, 2), QByteArray::fromHex("abcd"));
  EXPECT_EQ(answer.right(4), QByteArray::fromHex("7f000007"));
  EXPECT_EQ(queries, 1);
  EXPECT_TRUE(test::waitUntil([&] { return servers->ssServerLog().contains("[udp]"); }))
      << servers->ssServerLog().toStdString();

  // A datagram larger than the relay carries is dropped whole, never passed on cut short.
  client.writeDatagram(datagram + query + QByteArray(3000, 'x'), relayAddress, relayPort);
  // The small query acts as a marker behind the 3040-byte one. Had the large one been passed on,
  // even cut short, the DNS server would have counted it and `queries` would be 3, not 2.
  client.writeDatagram(datagram + query, relayAddress, relayPort);
  ASSERT_TRUE(test::waitUntil([&] { return client.hasPendingDatagrams(); }));
  EXPECT_EQ(client.receiveDatagram().data(), answer);
  EXPECT_EQ(queries, 2);

  // The association ends with its TCP connection: its port is free again.
  control.close();
  QUdpSocket again;
  // The bind is retried until the engine lets the port go. The engine is still running here, so it
  // is the closed TCP connection that frees the port, not the stop.
  EXPECT_TRUE(test::waitUntil([&] { return again.bind(QHostAddress::LocalHost, relayPort); }));
  ASSERT_TRUE(disconnect());
}

TEST_F(RealEngine, FiftyStartStopCyclesKeepThreadsAndMemory) {
  const QString config = configFor({servers->vlessLink("nl")});
  qint64 threads = 0, memory = 0;
  for (int i = 0; i < 50; ++i) {
    // Cycles 0 to 4 are complete here, so the limits below cover the 45 cycles that follow.
    if (i == 5) {  // after the runtime and caches have settled
      threads = processStatus("Threads");
      memory = processStatus("VmRSS");
    }
    ASSERT_TRUE(connect(config)) << "cycle " << i;
    ASSERT_TRUE(disconnect()) << "cycle " << i;
  }
  // A single thread left behind per cycle would add 45, far over the 4 allowed.
  EXPECT_LE(processStatus("Threads"), threads + 4);
  // 30 * 1024 kB over 45 cycles allows about 680 kB each, so a steady loss above that fails.
  EXPECT_LE(processStatus("VmRSS"), memory + 30 * 1024) << "kB";
}

}  // namespace
}  // namespace velmorin

#endif  // VELMORIN_REAL_ENGINE
