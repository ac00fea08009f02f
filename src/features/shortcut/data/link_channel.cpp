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

LinkChannel::LinkChannel(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), server_(new QLocalServer(this)) {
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
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      if (socket->bytesAvailable() > maxLinkBytes && !socket->canReadLine()) {
        socket->abort();
        return;
      }
      while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(maxLinkBytes + 2);
        if (!line.endsWith('\n')) {
          socket->abort();
          return;
        }
        const QString link = QString::fromUtf8(line.chopped(1)).trimmed();
        if (!link.isEmpty()) Q_EMIT linkReceived(link);
      }
    });
  }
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
