#pragma once

#include "core/http_client/reply_limits.h"

#include <QString>

class QWebSocket;

namespace velmorin {

/// Bounds every frame and every message `socket` takes by the kind's size. A larger one closes
/// the socket (close code 1009, "too much data"), which then ends like any dropped connection;
/// the reason is logged under `channel`. Any error (a failed upgrade among them) aborts the
/// connection, which ends the same way.
void limitWebSocket(QWebSocket& socket, ReplyKind kind, const QString& channel);

}  // namespace velmorin
