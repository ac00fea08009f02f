#include "features/support/data/support_unread_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace velmorin {

namespace {

/// A JSON number that is a whole number (ids and types are integers on the wire).
std::optional<qint64> wholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
    return std::nullopt;
  return static_cast<qint64>(d);
}

}  // namespace

UnreadMessages readUnreadMessages(const QByteArray& body, qint64 lastSeenId) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray())
    throw UnreadMessagesFormatError("the message list is not a JSON array");
  UnreadMessages result;
  for (const QJsonValue& element : document.array()) {
    if (!element.isObject()) continue;
    const QJsonObject message = element.toObject();
    const qint64 id = wholeNumber(message.value(QLatin1String("id"))).value_or(0);
    if (id > lastSeenId && wholeNumber(message.value(QLatin1String("message_type"))) == 1)
      ++result.unread;
    result.highestId = std::max(result.highestId, id);
  }
  return result;
}

}  // namespace velmorin
