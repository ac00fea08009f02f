#include "supportdesk/data/local/entity/chatwoot_entities.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMetaType>
#include <QVariant>

#include <cmath>

namespace velmorin::supportdesk {

namespace chatwoot_json {

namespace {

[[noreturn]] void typeError(const char* key, const char* expected) {
  throw ChatwootTypeError(std::string("\"") + key + "\" is not " + expected);
}

bool holdsInteger(const QJsonValue& value) {
  return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

// 2^63: the first double that does not fit a qint64.
constexpr double kInt64Limit = 9223372036854775808.0;

std::optional<qint64> wholeNumber(const QJsonValue& value, bool truncate) {
  if (holdsInteger(value)) return value.toInteger();
  const double d = value.toDouble();
  if (!std::isfinite(d)) return std::nullopt;
  const double whole = std::trunc(d);
  if (!truncate && whole != d) return std::nullopt;
  if (whole < -kInt64Limit || whole >= kInt64Limit) return std::nullopt;
  return static_cast<qint64>(whole);
}

// The range of points in time a date can be built from (100 000 000 days around 1970).
constexpr qint64 kMaxEpochSeconds = 8640000000000LL;

}  // namespace

qint64 numberToInt(const QJsonValue& value, const char* key) {
  if (!value.isDouble()) typeError(key, "a number");
  const auto n = wholeNumber(value, true);
  if (!n) typeError(key, "a number in range");
  return *n;
}

qint64 lenientInt(const QJsonValue& value, const char* key) {
  if (value.isString()) {
    bool ok = false;
    const qint64 n = value.toString().toLongLong(&ok, 10);
    return ok ? n : 0;
  }
  if (!value.isDouble()) typeError(key, "an integer");
  const auto n = wholeNumber(value, false);
  if (!n) typeError(key, "an integer");
  return *n;
}

QString dateText(const QJsonValue& value) {
  if (holdsInteger(value)) {
    const qint64 seconds = value.toInteger();
    if (seconds > kMaxEpochSeconds || seconds < -kMaxEpochSeconds)
      typeError("created_at", "a point in time");
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  }
  if (value.isString()) return value.toString();
  return QString::fromUtf8(encodeValue(value));
}

QJsonObject parseObject(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    throw ChatwootTypeError("not a JSON object");
  return doc.object();
}

bool isAbsent(const QJsonValue& v) { return v.isNull() || v.isUndefined(); }

std::optional<QString> optText(const QJsonObject& json, const char* key) {
  const QJsonValue v = json.value(QLatin1String(key));
  if (isAbsent(v)) return std::nullopt;
  if (!v.isString()) typeError(key, "a text");
  return v.toString();
}

std::optional<qint64> optNumber(const QJsonObject& json, const char* key) {
  const QJsonValue v = json.value(QLatin1String(key));
  if (isAbsent(v)) return std::nullopt;
  return numberToInt(v, key);
}

std::optional<QJsonArray> optList(const QJsonObject& json, const char* key) {
  const QJsonValue v = json.value(QLatin1String(key));
  if (isAbsent(v)) return std::nullopt;
  if (!v.isArray()) typeError(key, "a list");
  return v.toArray();
}

std::optional<ChatwootEventMessageUser> optSender(const QJsonObject& json, const char* key) {
  const QJsonValue v = json.value(QLatin1String(key));
  if (isAbsent(v)) return std::nullopt;
  if (!v.isObject()) typeError(key, "an object");
  return ChatwootEventMessageUser::fromJson(v.toObject());
}

QByteArray encodeValue(const QJsonValue& value) {
  // A one-element array is the one way Qt writes a bare value.
  QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

}  // namespace chatwoot_json

namespace {

using namespace chatwoot_json;

/// Writes a JSON object with its keys in the order they are added.
class OrderedObject {
 public:
  OrderedObject& raw(const char* key, const QByteArray& json) {
    out_ += out_.size() == 1 ? "" : ",";
    out_ += encodeValue(QString::fromLatin1(key)) + ':' + json;
    return *this;
  }
  OrderedObject& value(const char* key, const QJsonValue& v) { return raw(key, encodeValue(v)); }
  OrderedObject& text(const char* key, const std::optional<QString>& v) {
    return value(key, v ? QJsonValue(*v) : QJsonValue());
  }
  OrderedObject& integer(const char* key, const std::optional<qint64>& v) {
    return value(key, v ? QJsonValue(*v) : QJsonValue());
  }
  QByteArray done() { return out_ + '}'; }

 private:
  QByteArray out_ = "{";
};

std::optional<qint64> optLenientInt(const QJsonObject& json, const char* key) {
  const QJsonValue v = json.value(QLatin1String(key));
  if (isAbsent(v)) return std::nullopt;
  return lenientInt(v, key);
}

QJsonObject requiredObject(const QJsonObject& json, const char* key) {
  const QJsonValue v = json.value(QLatin1String(key));
  if (!v.isObject()) throw ChatwootTypeError(std::string("\"") + key + "\" is not an object");
  return v.toObject();
}

}  // namespace

ChatwootEventMessageUser ChatwootEventMessageUser::fromJson(const QJsonObject& json) {
  return {optText(json, "avatar_url"), optNumber(json, "id"), optText(json, "name"),
          optText(json, "thumbnail")};
}

QByteArray ChatwootEventMessageUser::toJson() const {
  return OrderedObject()
      .text("avatar_url", avatarUrl)
      .integer("id", id)
      .text("name", name)
      .text("thumbnail", thumbnail)
      .done();
}

ChatwootContact ChatwootContact::fromJson(const QJsonObject& json) {
  return {numberToInt(json.value(QLatin1String("id")), "id"), optText(json, "source_id"),
          optText(json, "pubsub_token"), optText(json, "name"), optText(json, "email")};
}

QByteArray ChatwootContact::toJson() const {
  return OrderedObject()
      .integer("id", id)
      .text("source_id", sourceId)
      .text("pubsub_token", pubsubToken)
      .text("name", name)
      .text("email", email)
      .done();
}

ChatwootMessage ChatwootMessage::fromJson(const QJsonObject& json) {
  ChatwootMessage m;
  m.id = lenientInt(json.value(QLatin1String("id")), "id");
  m.content = optText(json, "content");
  m.messageType = optLenientInt(json, "message_type");
  m.contentType = optText(json, "content_type");
  const QJsonValue attributes = json.value(QLatin1String("content_attributes"));
  m.contentAttributes = attributes.isUndefined() ? QJsonValue(QJsonValue::Null) : attributes;
  m.createdAt = dateText(json.value(QLatin1String("created_at")));
  m.conversationId = optLenientInt(json, "conversation_id");
  m.attachments = optList(json, "attachments");
  m.sender = optSender(json, "sender");
  return m;
}

QByteArray ChatwootMessage::toJson() const {
  return OrderedObject()
      .integer("id", id)
      .text("content", content)
      .integer("message_type", messageType)
      .text("content_type", contentType)
      .value("content_attributes", contentAttributes)
      .text("created_at", createdAt)
      .integer("conversation_id", conversationId)
      .value("attachments", attachments ? QJsonValue(*attachments) : QJsonValue())
      .raw("sender", sender ? sender->toJson() : QByteArray("null"))
      .done();
}

ChatwootConversation ChatwootConversation::fromJson(const QJsonObject& json) {
  ChatwootConversation c;
  c.id = numberToInt(json.value(QLatin1String("id")), "id");
  c.inboxId = numberToInt(json.value(QLatin1String("inbox_id")), "inbox_id");
  const QJsonValue messages = json.value(QLatin1String("messages"));
  if (!messages.isArray()) throw ChatwootTypeError("\"messages\" is not a list");
  for (const QJsonValue& m : messages.toArray()) {
    if (!m.isObject()) throw ChatwootTypeError("a message is not an object");
    c.messages.append(ChatwootMessage::fromJson(m.toObject()));
  }
  c.contact = ChatwootContact::fromJson(requiredObject(json, "contact"));
  return c;
}

QByteArray ChatwootConversation::toJson() const {
  QByteArray list = "[";
  for (const ChatwootMessage& m : messages) list += (list.size() > 1 ? "," : "") + m.toJson();
  return OrderedObject()
      .integer("id", id)
      .integer("inbox_id", inboxId)
      .raw("messages", list + ']')
      .raw("contact", contact.toJson())
      .done();
}

ChatwootUser ChatwootUser::fromJson(const QJsonObject& json) {
  ChatwootUser u{optText(json, "identifier"), optText(json, "identifier_hash"),
                 optText(json, "name"),       optText(json, "email"),
                 optText(json, "avatar_url"), {}};
  const QJsonValue attributes = json.value(QLatin1String("custom_attributes"));
  if (!isAbsent(attributes)) {
    if (!attributes.isObject()) throw ChatwootTypeError("\"custom_attributes\" is not a map");
    u.customAttributes = attributes.toObject();
  }
  return u;
}

QByteArray ChatwootUser::toJson() const {
  return OrderedObject()
      .text("identifier", identifier)
      .text("identifier_hash", identifierHash)
      .text("name", name)
      .text("email", email)
      .text("avatar_url", avatarUrl)
      .value("custom_attributes", customAttributes ? QJsonValue(*customAttributes) : QJsonValue())
      .done();
}

QByteArray ChatwootNewMessageRequest::toJson() const {
  return OrderedObject().value("content", content).value("echo_id", echoId).done();
}

}  // namespace velmorin::supportdesk
