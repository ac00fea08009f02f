#include "hostile/hostile_server.h"

#include <QCryptographicHash>
#include <QHostAddress>

namespace velmorin::testing {

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Enough queued to keep the peer's receive path busy, little enough to hold the server small.
constexpr qint64 kQueued = 2 * kMiB;

QByteArray chunk(qint64 size) {
  return QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'x') + "\r\n";
}

// A server-to-client frame (unmasked) of `declared` payload bytes, with its first bytes.
QByteArray frameHead(quint64 declared) {
  QByteArray head;
  head.append(char(0x81));  // FIN, text
  head.append(char(127));
  for (int shift = 56; shift >= 0; shift -= 8) head.append(char((declared >> shift) & 0xff));
  return head;
}

QByteArray acceptKey(const QByteArray& key) {
  return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                  QCryptographicHash::Sha1)
      .toBase64();
}

}  // namespace

HostileServer::HostileServer() {
  connect(&server_, &QTcpServer::newConnection, this, &HostileServer::accept);
  server_.listen(QHostAddress::LocalHost, 0);
  slowHeaders_.setInterval(50);
  connect(&slowHeaders_, &QTimer::timeout, this, [this] {
    for (auto it = serving_.cbegin(); it != serving_.cend(); ++it)
      if (it.value() == QStringLiteral("/slow-headers")) it.key()->write("X");
  });
  slowHeaders_.start();
}

HostileServer::~HostileServer() {
  for (QTcpSocket* socket : serving_.keys()) socket->abort();
}

QString HostileServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

QString HostileServer::wsUrl(const QString& path) const {
  return QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(path);
}

int HostileServer::openConnections() const {
  int open = 0;
  for (QTcpSocket* socket : serving_.keys())
    if (socket->state() == QAbstractSocket::ConnectedState) ++open;
  return open;
}

void HostileServer::accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    serving_.insert(socket, QString());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { feed(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      ++closedByPeer_;
      serving_.remove(socket);
      pending_.remove(socket);
      socket->deleteLater();
    });
  }
}

void HostileServer::read(QTcpSocket* socket) {
  if (!serving_.value(socket).isEmpty()) {
    socket->readAll();  // a WebSocket peer's own frames
    return;
  }
  QByteArray& head = pending_[socket];
  head += socket->readAll();
  const qsizetype end = head.indexOf("\r\n\r\n");
  if (end < 0) return;
  const QList<QByteArray> lines = head.left(end).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  const QString target = QString::fromLatin1(requestLine.value(1));
  const QString asked = target.section(QLatin1Char('?'), 0, 0);
  const QString path = aliases_.value(asked, asked);
  QByteArray wsKey;
  for (const QByteArray& line : lines) {
    if (line.toLower().startsWith("sec-websocket-key:"))
      wsKey = line.mid(line.indexOf(':') + 1).trimmed();
  }
  pending_.remove(socket);
  requests_ << asked;
  serving_[socket] = path;

  if (path.startsWith(QStringLiteral("/ws/"))) {
    socket->write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        acceptKey(wsKey) + "\r\n\r\n");
    if (path == QStringLiteral("/ws/huge")) socket->write(frameHead(1024ull * 1024 * 1024));
    feed(socket);
  } else if (path == QStringLiteral("/endless") || path == QStringLiteral("/trickle")) {
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    feed(socket);
  } else if (path == QStringLiteral("/oversized")) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(100 * kMiB) + "\r\n\r\n");
    feed(socket);
  } else if (path.startsWith(QStringLiteral("/short"))) {
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        "1000\r\n\r\n{\"a\":\"b\"}\n");
    if (path == QStringLiteral("/short-close")) socket->disconnectFromHost();
  } else if (path == QStringLiteral("/slow-headers")) {
    socket->write("HTTP/1.1 200 OK\r\nX-Slow: ");
  } else {
    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }
}

// Keeps the endless answers going as the peer takes them.
void HostileServer::feed(QTcpSocket* socket) {
  const QString path = serving_.value(socket);
  if (socket->state() != QAbstractSocket::ConnectedState) return;
  if (path == QStringLiteral("/trickle")) {
    if (socket->bytesToWrite() == 0)
      QTimer::singleShot(20, socket, [socket] { socket->write(chunk(16)); });
    return;
  }
  while (socket->bytesToWrite() < kQueued) {
    if (path == QStringLiteral("/endless"))
      socket->write(chunk(64 * 1024));
    else if (path == QStringLiteral("/oversized") || path == QStringLiteral("/ws/huge"))
      socket->write(QByteArray(256 * 1024, 'x'));
    else if (path == QStringLiteral("/ws/flood"))
      socket->write(frameHead(kMiB) + QByteArray(kMiB, 'x'));
    else
      return;
  }
}

}  // namespace velmorin::testing
