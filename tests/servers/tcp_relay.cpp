#include "servers/tcp_relay.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace velmorin::testing {

TcpRelay::TcpRelay(quint16 targetPort) : target_(targetPort) {
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

TcpRelay::~TcpRelay() { stop(); }

bool TcpRelay::start() {
  if (server_.isListening()) return true;
  if (!server_.listen(QHostAddress::LocalHost, port_)) return false;
  port_ = server_.serverPort();
  return true;
}

void TcpRelay::stop() {
  server_.close();
  for (const auto& socket : std::as_const(sockets_)) {
    if (socket) socket->abort();
  }
  sockets_.clear();
}

namespace {

/// Whether `bytes` hold a whole first record (a TLS record header names its length).
bool firstRecordComplete(const QByteArray& bytes) {
  if (bytes.size() < 5) return false;
  if (bytes[0] != char(0x16)) return true;
  const int length = (quint8(bytes[3]) << 8) | quint8(bytes[4]);
  return bytes.size() >= 5 + length;
}

}  // namespace

void TcpRelay::accept() {
  sockets_.removeIf([](const QPointer<QTcpSocket>& s) { return s.isNull(); });  // closed ones
  while (QTcpSocket* client = server_.nextPendingConnection()) {
    ++connections_;
    auto* upstream = new QTcpSocket(client);
    sockets_ << client << upstream;
    firstPieces_.clear();
    auto received = std::make_shared<QByteArray>();
    QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, received] {
      const QByteArray data = client->readAll();
      if (!firstRecordComplete(*received)) {
        received->append(data);
        firstPieces_ << data;
      }
      upstream->write(data);
    });
    QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
      const QByteArray data = upstream->readAll();
      if (delayMs_ <= 0) {
        client->write(data);
        return;
      }
      QPointer<QTcpSocket> to(client);
      QTimer::singleShot(delayMs_, client, [to, data] {
        if (to) to->write(data);
      });
    });
    const auto close = [this, client, upstream] {
      // After the delayed answers still on their way.
      QTimer::singleShot(std::max(delayMs_, 0), client, [client, upstream] {
        client->disconnectFromHost();
        upstream->disconnectFromHost();
      });
    };
    QObject::connect(client, &QTcpSocket::disconnected, client, close);
    QObject::connect(upstream, &QTcpSocket::disconnected, client, close);
    QObject::connect(upstream, &QTcpSocket::errorOccurred, client,
                     [client](QAbstractSocket::SocketError error) {
                       if (error != QAbstractSocket::RemoteHostClosedError) client->abort();
                     });
    QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    upstream->connectToHost(QHostAddress::LocalHost, target_);
  }
}

}  // namespace velmorin::testing
