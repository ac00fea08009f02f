#include "supportdesk/data/remote/responses/chatwoot_event.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmorin::supportdesk {

namespace {

using namespace chatwoot_json;

QJsonValue anyValue(const QJsonObject& json, const char* key) {
  const QJsonValue v = json.value(QLatin1String(key));
  return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

QJsonValue orNull(const std::optional<qint64>& v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue orNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue orNull(const std::optional<ChatwootEventMessageUser>& v) {
  return v ? QJsonValue(chatwoot_json::parseObject(v->toJson())) : QJsonValue();
}

std::optional<ChatwootEventType> eventType(const QJsonValue& v) {
  const QString s = v.toString();
  if (s == QLatin1String("welcome")) return ChatwootEventType::welcome;
  if (s == QLatin1String("ping")) return ChatwootEventType::ping;
  if (s == QLatin1String("confirm_subscription")) return ChatwootEventType::confirm_subscription;
  return std::nullopt;
}

std::optional<ChatwootEventMessageType> messageType(const QJsonValue& v) {
  static const QList<QPair<QString, ChatwootEventMessageType>> names = {
      {QStringLiteral("presence.update"), ChatwootEventMessageType::presence_update},
      {QStringLiteral("message.created"), ChatwootEventMessageType::message_created},
      {QStringLiteral("message.updated"), ChatwootEventMessageType::message_updated},
      {QStringLiteral("conversation.typing_on"), ChatwootEventMessageType::conversation_typing_on},
      {QStringLiteral("conversation.typing_off"),
       ChatwootEventMessageType::conversation_typing_off},
      {QStringLiteral("conversation.status_changed"),
       ChatwootEventMessageType::conversation_status_changed},
  };
  const QString s = v.toString();
  for (const auto& [name, type] : names)
    if (name == s) return type;
  return std::nullopt;
}

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

}  // namespace

ChatwootEventMessageData ChatwootEventMessageData::fromJson(const QJsonObject& json) {
  ChatwootEventMessageData d;
  d.accountId = optNumber(json, "account_id");
  d.attachments = optList(json, "attachments");
  d.content = optText(json, "content");
  d.contentAttributes = anyValue(json, "content_attributes");
  d.contentType = optText(json, "content_type");
  d.conversationId = optNumber(json, "conversation_id");
  d.createdAt = anyValue(json, "created_at");
  d.echoId = optText(json, "echo_id");
  d.externalSourceIds = anyValue(json, "external_source_ids");
  d.id = optNumber(json, "id");
  d.inboxId = optNumber(json, "inbox_id");
  d.messageType = optNumber(json, "message_type");
  const QJsonValue isPrivate = json.value(QLatin1String("private"));
  if (!isAbsent(isPrivate)) {
    if (!isPrivate.isBool()) throw ChatwootTypeError("\"private\" is not a bool");
    d.isPrivate = isPrivate.toBool();
  }
  d.sender = optSender(json, "sender");
  d.senderId = optNumber(json, "sender_id");
  d.sourceId = optText(json, "source_id");
  d.status = optText(json, "status");
  d.updatedAt = anyValue(json, "updated_at");
  d.conversation = anyValue(json, "conversation");
  d.user = optSender(json, "user");
  d.users = anyValue(json, "users");
  return d;
}

QJsonObject ChatwootEventMessageData::toJsonObject() const {
  return QJsonObject{
      {"account_id", orNull(accountId)},
      {"attachments", attachments ? QJsonValue(*attachments) : QJsonValue()},
      {"content", orNull(content)},
      {"content_attributes", contentAttributes},
      {"content_type", orNull(contentType)},
      {"conversation_id", orNull(conversationId)},
      {"created_at", createdAt},
      {"echo_id", orNull(echoId)},
      {"external_source_ids", externalSourceIds},
      {"id", orNull(id)},
      {"inbox_id", orNull(inboxId)},
      {"message_type", orNull(messageType)},
      {"private", isPrivate ? QJsonValue(*isPrivate) : QJsonValue()},
      {"sender", orNull(sender)},
      {"sender_id", orNull(senderId)},
      {"source_id", orNull(sourceId)},
      {"status", orNull(status)},
      {"updated_at", updatedAt},
      {"conversation", conversation},
      {"user", orNull(user)},
      {"users", users},
  };
}

ChatwootMessage ChatwootEventMessageData::getMessage() const {
  return ChatwootMessage::fromJson(toJsonObject());
}

ChatwootEvent readChatwootEvent(const QByteArray& frame) {
  const QJsonObject json = chatwoot_json::parseObject(frame);
  ChatwootEvent event;
  event.type = eventType(json.value(QLatin1String("type")));
  event.identifier = optText(json, "identifier");
  const QJsonValue message = json.value(QLatin1String("message"));
  if (message.isObject()) {
    const QJsonObject m = message.toObject();
    ChatwootEventMessage read;
    const QJsonValue data = m.value(QLatin1String("data"));
    if (!isAbsent(data)) {
      if (!data.isObject()) throw ChatwootTypeError("\"data\" is not an object");
      read.data = ChatwootEventMessageData::fromJson(data.toObject());
    }
    read.event = messageType(m.value(QLatin1String("event")));
    event.message = std::move(read);
  } else if (!isAbsent(message)) {
    event.message = ChatwootEventMessage{};  // a ping's time stamp and the like
  }
  return event;
}

QString pushChannelUrl(const QString& baseUrl) {
  QString url = baseUrl;
  const qsizetype at = url.indexOf(QLatin1String("http"));
  if (at >= 0) url.replace(at, 4, QStringLiteral("ws"));
  return url + QStringLiteral("/cable");
}

QString channelIdentifier(const std::optional<QString>& pubsubToken) {
  return QString::fromUtf8(compact(QJsonObject{
      {"channel", QStringLiteral("RoomChannel")},
      {"pubsub_token", pubsubToken.value_or(QString())},
  }));
}

QByteArray subscribeFrame(const std::optional<QString>& pubsubToken) {
  // Keys in the protocol's order: "command", then "identifier".
  return "{\"command\":\"subscribe\",\"identifier\":" +
         chatwoot_json::encodeValue(channelIdentifier(pubsubToken)) + '}';
}

QByteArray presenceFrame(const std::optional<QString>& pubsubToken) {
  return "{\"identifier\":" + chatwoot_json::encodeValue(channelIdentifier(pubsubToken)) +
         ",\"command\":\"message\",\"data\":{\"action\":\"update_presence\"}}";
}

}  // namespace velmorin::supportdesk
