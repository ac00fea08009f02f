#include "features/shortcut/data/link_channel.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace velmorin {

QString LinkChannel::defaultName() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return QDir(folder).filePath(QStringLiteral("velmorinvpn-links"));
}

LinkChannel::LinkChannel(QString name, QObject* parent, Clock& clock)
    : QObject(parent), name_(std::move(name)), clock_(clock), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &LinkChannel::accept);
}

LinkChannel::~LinkChannel() = default;

bool LinkChannel::listen() {
  // Listening replaces a socket file that is there, so ask first whether a client answers on
  // it; one that does not was left by a client that is gone.
  QLocalSocket probe;
  probe.connectToServer(name_);
  if (probe.waitForConnected(200)) return false;
  QLocalServer::removeServer(name_);
  return server_->listen(name_);
}

void LinkChannel::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    if (int(connections_.size()) >= maxConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    Connection& connection = connections_[socket];
    // Dropped from the event loop: dropping stops the timer, which must not happen inside its
    // own callback.
    connection.deadline =
        clock_.singleShot(std::chrono::seconds(connectionSeconds), [this, socket] {
          QMetaObject::invokeMethod(
              this, [this, socket] { drop(socket); }, Qt::QueuedConnection);
        });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      readLinks(socket);  // what came with the end of the connection
      drop(socket);
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLinks(socket); });
    // Bytes may have come with the connection.
    if (socket->bytesAvailable() > 0) readLinks(socket);
  }
}

void LinkChannel::readLinks(QLocalSocket* socket) {
  const auto connection = connections_.find(socket);
  if (connection == connections_.end()) return;
  while (socket->bytesAvailable() > 0) {
    connection->second.pending += socket->read(maxLinkBytes + 2);
    const LinkLines lines = takeLinkLines(connection->second.pending);
    for (const QString& link : lines.links) {
      if (++connection->second.links > maxLinksPerConnection) {
        drop(socket);
        return;
      }
      if (withinRate()) Q_EMIT linkReceived(link);
    }
    if (lines.tooLong) {
      drop(socket);
      return;
    }
  }
}

bool LinkChannel::withinRate() {
  const auto now = clock_.now();
  while (!recentLinks_.empty() && now - recentLinks_.front() >= std::chrono::seconds(1)) {
    recentLinks_.pop_front();
  }
  if (int(recentLinks_.size()) >= maxLinksPerSecond) return false;
  recentLinks_.push_back(now);
  return true;
}

void LinkChannel::drop(QLocalSocket* socket) {
  const auto connection = connections_.find(socket);
  if (connection == connections_.end()) return;
  connections_.erase(connection);  // stops its deadline
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

LinkLines takeLinkLines(QByteArray& pending) {
  LinkLines lines;
  qsizetype start = 0;
  for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
    if (end - start > LinkChannel::maxLinkBytes) {
      lines.tooLong = true;
      break;
    }
    const QString link =
        QString::fromUtf8(QByteArrayView(pending).sliced(start, end - start)).trimmed();
    if (!link.isEmpty()) lines.links.append(link);
    start = end + 1;
  }
  pending.remove(0, start);
  if (lines.tooLong || pending.size() > LinkChannel::maxLinkBytes) {
    lines.tooLong = true;
    pending.clear();
  }
  return lines;
}

bool handOverLink(const QString& name, const QString& link, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray message = link.toUtf8();
  message.replace('\n', ' ');
  socket.write(message + '\n');
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  socket.disconnectFromServer();
  return true;
}

}  // namespace velmorin
