#include "features/shortcut/data/link_channel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>

#include <cstdio>
#include <utility>

namespace velmorin {

QString LinkChannel::defaultName() { return userLinkChannelName(); }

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

void LinkChannel::close() { server_->close(); }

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
      const bool taken = withinRate() && take(link);
      socket->write(taken ? "1\n" : "0\n");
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

bool LinkChannel::take(const QString& link) {
  if (!link.isEmpty()) {
    if (isSignalConnected(QMetaMethod::fromSignal(&LinkChannel::linkReceived))) {
      Q_EMIT linkReceived(link);
    } else {
      if (kept_.size() >= maxKeptLinks) return false;
      kept_.append(link);
    }
  }
  Q_EMIT wakeRequested();
  return true;
}

QStringList LinkChannel::takeKept() { return std::exchange(kept_, {}); }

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
    lines.links.append(
        QString::fromUtf8(QByteArrayView(pending).sliced(start, end - start)).trimmed());
    start = end + 1;
  }
  pending.remove(0, start);
  if (lines.tooLong || pending.size() > LinkChannel::maxLinkBytes) {
    lines.tooLong = true;
    pending.clear();
  }
  return lines;
}

HandOver handOverLink(const QString& name, const QString& link, int connectMs, int answerMs) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(connectMs)) return HandOver::noClient;
  if (!listenerIsCurrentUser(socket)) {
    std::fputs("the link channel is held by another user: not handed over\n", stderr);
    return HandOver::noClient;
  }
  lendForeground();
  QByteArray message = link.toUtf8();
  message.replace('\n', ' ');
  socket.write(message + '\n');
  QElapsedTimer waited;
  waited.start();
  while (!socket.canReadLine()) {
    const qint64 left = answerMs - waited.elapsed();
    // A dropped connection (a refused or too long link) ends without an answer.
    if (left <= 0 || socket.state() != QLocalSocket::ConnectedState ||
        !socket.waitForReadyRead(int(left)))
      break;
  }
  const bool taken = socket.canReadLine() && socket.readLine().trimmed() == "1";
  socket.disconnectFromServer();
  return taken ? HandOver::taken : HandOver::refused;
}

}  // namespace velmorin
