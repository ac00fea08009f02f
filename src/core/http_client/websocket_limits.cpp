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
}

}  // namespace velmorin
