#include "core/http_client/websocket_limits.h"

#include "core/logger/logger.h"

#include <QWebSocket>

namespace velmorin {

void limitWebSocket(QWebSocket& socket, ReplyKind kind, const QString& channel) {
  const auto maxBytes = static_cast<quint64>(replyBound(kind).maxBytes);
  socket.setMaxAllowedIncomingFrameSize(maxBytes);
  socket.setMaxAllowedIncomingMessageSize(maxBytes);
  QWebSocket* const raw = &socket;
  QObject::connect(raw, &QWebSocket::disconnected, raw, [raw, channel, maxBytes] {
    if (raw->closeCode() != QWebSocketProtocol::CloseCodeTooMuchData) return;
    Logger::named(channel).warning(
        QStringLiteral("Closed: a frame or message was larger than %1 bytes (%2)")
            .arg(maxBytes)
            .arg(raw->closeReason()));
  });
  // The socket reports a failed upgrade (a wrong accept key, a head larger than its bound) but
  // neither closes nor stops reading: whatever the peer sends on piles up unread. Every error
  // ends the connection at once, which then ends like any dropped one.
  QObject::connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), raw,
                   [raw, channel] {
                     if (raw->state() == QAbstractSocket::UnconnectedState) return;
                     Logger::named(channel).warning(
                         QStringLiteral("Closed: the channel failed (%1)").arg(raw->errorString()));
                     raw->abort();
                   });
}

}  // namespace velmorin
