#include "servers/dev_dns.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace velmorin::peers {
namespace {

constexpr int kHeaderBytes = 12;
constexpr quint16 kTypeA = 1;
constexpr quint16 kClassIn = 1;

quint16 read16(const QByteArray& bytes, qsizetype at) {
  return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

void append16(QByteArray& bytes, quint16 value) {
  bytes.append(char(value >> 8));
  bytes.append(char(value & 0xFF));
}

}  // namespace

bool isDevelopmentName(const QString& name) {
  const QString lower = name.toLower();
  return lower == QStringLiteral("localhost") || lower == QStringLiteral("velmorin.test") ||
         lower.endsWith(QStringLiteral(".velmorin.test"));
}

std::optional<QByteArray> developmentDnsAnswer(const QByteArray& query) {
  if (query.size() < kHeaderBytes || query.size() > 512) return std::nullopt;
  const quint16 flags = read16(query, 2);
  // A query (QR 0) of the standard kind (opcode 0) with exactly one question and nothing else.
  if ((flags & 0x8000) || ((flags >> 11) & 0xF) != 0 || read16(query, 4) != 1 ||
      read16(query, 6) != 0 || read16(query, 8) != 0)
    return std::nullopt;
  // The question's name: labels of 1 to 63 bytes up to the empty one, no compression.
  QStringList labels;
  qsizetype at = kHeaderBytes;
  int nameBytes = 0;
  while (true) {
    if (at >= query.size()) return std::nullopt;
    const int length = quint8(query[at]);
    ++at;
    if (length == 0) break;
    if (length > 63 || at + length > query.size()) return std::nullopt;
    nameBytes += length + 1;
    if (nameBytes > 255) return std::nullopt;
    labels << QString::fromLatin1(query.mid(at, length));
    at += length;
  }
  if (at + 4 > query.size()) return std::nullopt;
  const quint16 type = read16(query, at);
  const quint16 klass = read16(query, at + 2);
  const qsizetype questionEnd = at + 4;

  const bool known = isDevelopmentName(labels.join(QLatin1Char('.')));
  const bool address = known && type == kTypeA && klass == kClassIn;
  QByteArray answer = query.left(2);  // the query's id
  // A response, authoritative, the query's recursion wish, recursion available; rcode 3 (no
  // such name) for a name outside the development world.
  append16(answer, quint16(0x8400 | (flags & 0x0100) | 0x0080 | (known ? 0 : 3)));
  append16(answer, 1);
  append16(answer, address ? 1 : 0);
  append16(answer, 0);
  append16(answer, 0);
  answer.append(query.mid(kHeaderBytes, questionEnd - kHeaderBytes));
  if (address) {
    append16(answer, 0xC000 | kHeaderBytes);  // the name of the question
    append16(answer, kTypeA);
    append16(answer, kClassIn);
    append16(answer, 0);
    append16(answer, 60);  // time to live
    append16(answer, 4);
    answer.append(char(127)).append(char(0)).append(char(0)).append(char(1));
  }
  return answer;
}

DevDnsServer::DevDnsServer(QObject* parent) : QObject(parent), socket_(new QUdpSocket(this)) {
  connect(socket_, &QUdpSocket::readyRead, this, &DevDnsServer::answerPending);
}

bool DevDnsServer::listen(const QHostAddress& address, quint16 port) {
  return socket_->bind(address, port);
}

void DevDnsServer::answerPending() {
  while (socket_->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = socket_->receiveDatagram(512);
    if (const auto answer = developmentDnsAnswer(datagram.data()))
      socket_->writeDatagram(datagram.makeReply(*answer));
  }
}

}  // namespace velmorin::peers
