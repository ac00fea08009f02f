#pragma once

// One service of the local peer servers. A peer answers the requests of its own paths and may
// take WebSocket connections; the host (peer_host.h) owns the listening sockets, TLS and faults.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <memory>
#include <optional>

class QWebSocket;

namespace velmorin::peers {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct PeerRequest {
  QByteArray method;  // "GET", "POST", ...
  QString path;       // decoded, without the query
  QUrlQuery query;
  HeaderList headers;
  QByteArray body;
  /// The listener that received it ("127.0.0.2:18443") and whether it speaks TLS.
  QString listener;
  bool tls = true;
  /// "https://127.0.0.2:18443": the root the client reached.
  QString baseUrl() const;
  /// The value of a header (name in any case), empty when absent.
  QByteArray header(const QByteArray& name) const;
  /// The decoded values of a query item, compared by decoded name ("queries[]").
  QStringList queryValues(const QString& name) const;
};

struct PeerReply {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
  HeaderList headers;

  static PeerReply json(int status, const QJsonValue& value);
  static PeerReply text(int status, QByteArray body, QByteArray contentType = "text/plain");
  /// No content (204).
  static PeerReply empty();
};

/// The decoded values of a query item, compared by decoded name.
QStringList queryValues(const QUrlQuery& query, const QString& name);

class Peer {
 public:
  virtual ~Peer() = default;
  /// The answer, or nothing when the path is not this peer's.
  virtual std::optional<PeerReply> handle(const PeerRequest& request) = 0;
  /// Takes the WebSocket when its request path is one of this peer's (`socket` is then moved
  /// from); false leaves it to the next peer.
  virtual bool takeWebSocket(std::unique_ptr<QWebSocket>& socket) {
    (void)socket;
    return false;
  }
};

}  // namespace velmorin::peers
