#include "servers/dev_dns.h"

#include "support/wait.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace velmorin::peers {
namespace {

/// A standard query with recursion desired, id 0x1234, for `name` and `type`.
QByteArray query(const QByteArray& name, quint16 type) {
  QByteArray q = QByteArray::fromHex("123401000001000000000000");
  for (const QByteArray& label : name.split('.')) q += char(label.size()) + label;
  q += char(0);
  q += char(type >> 8);
  q += char(type & 0xFF);
  q += QByteArray::fromHex("0001");
  return q;
}

// The development profile's engine asks its resolvers here: the development world's names
// resolve to loopback, others do not exist, and what is no query gets no answer.
TEST(DevWorldDns, AnswersTheDevelopmentWorldsNames) {
  const auto a = developmentDnsAnswer(query("API.velmorin.test", 1));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->left(12).toHex(), "123485800001000100000000");  // id, response, no error, 1 answer
  EXPECT_TRUE(
      a->endsWith(QByteArray::fromHex("c00c0001000100000"
                                      "03c00047f000001")));

  const auto aaaa = developmentDnsAnswer(query("localhost", 28));
  ASSERT_TRUE(aaaa);
  EXPECT_EQ(aaaa->left(12).toHex(), "123485800001000000000000");  // no record, no error

  const auto unknown = developmentDnsAnswer(query("example.com", 1));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->left(12).toHex(), "123485830001000000000000");  // no such name

  QByteArray response = query("localhost", 1);
  response[2] = char(0x81);
  QByteArray twoQuestions = query("localhost", 1);
  twoQuestions[5] = 2;
  QByteArray cut = query("localhost", 1);
  cut.chop(3);
  QByteArray longLabel = query("localhost", 1);
  longLabel[12] = char(64);
  for (const QByteArray& bad : {QByteArray(), QByteArray(11, '\0'), response, twoQuestions, cut,
                                longLabel, QByteArray::fromHex("1234010000010000000000")})
    EXPECT_FALSE(developmentDnsAnswer(bad)) << bad.toHex().toStdString();
}

TEST(DevWorldDns, ServerAnswersOverUdp) {
  DevDnsServer server;
  QUdpSocket probe;
  ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
  const quint16 port = probe.localPort();
  probe.close();  // a free port, given to the server
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
  QUdpSocket client;
  client.writeDatagram(query("velmorin.test", 1), QHostAddress::LocalHost, port);
  ASSERT_TRUE(test::waitUntil([&] { return client.hasPendingDatagrams(); }));
  const QByteArray answer = client.receiveDatagram().data();
  EXPECT_TRUE(answer.endsWith(QByteArray::fromHex("7f000001")));
}

}  // namespace
}  // namespace velmorin::peers
