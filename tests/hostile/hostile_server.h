#pragma once

// A peer that answers badly on purpose, on loopback: endless, oversized and short bodies, headers
// that never end, and WebSocket channels that flood frames or declare one huge frame. Every
// connection is served by what its request path names:
//   /endless        200, chunked, chunks without end
//   /oversized      200, Content-Length 100 MiB, the body sent at full speed
//   /short          200, Content-Length 1000, 10 bytes, then the connection stays open
//   /short-close    200, Content-Length 1000, 10 bytes, then the connection closes
//   /slow-headers   the status line, then one header byte at a time, never the blank line
//   /trickle        200, chunked, one small chunk on every bytes-written turn (never large)
//   /ws/flood       WebSocket: text frames of 1 MiB without end
//   /ws/huge        WebSocket: one text frame that declares 1 GiB, then its bytes without end
// Any other path under /ws/ accepts the handshake and sends nothing.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velmorin::testing {

class HostileServer : public QObject {
 public:
  HostileServer();
  ~HostileServer() override;

  quint16 port() const { return server_.serverPort(); }
  QString url(const QString& path) const;
  QString wsUrl(const QString& path) const;

  /// Serves requests for `path` as those for `as` (one of the paths above).
  void serveAs(const QString& path, const QString& as) { aliases_.insert(path, as); }
  /// The paths of the requests seen, in order.
  const QStringList& requests() const { return requests_; }
  /// Connections still open.
  int openConnections() const;
  /// Connections that the peer closed.
  int closedByPeer() const { return closedByPeer_; }

 private:
  struct Connection;
  void accept();
  void read(QTcpSocket* socket);
  void feed(QTcpSocket* socket);

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;  // request bytes until the head is complete
  QHash<QTcpSocket*, QString> serving_;     // the path each connection serves
  QTimer slowHeaders_;
  QStringList requests_;
  QHash<QString, QString> aliases_;
  int closedByPeer_ = 0;
};

}  // namespace velmorin::testing
