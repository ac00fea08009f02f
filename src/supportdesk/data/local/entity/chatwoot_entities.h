#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velmorin::supportdesk {

/// A help-desk record could not be read: a required value is missing or has the wrong type.
class ChatwootTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The sender of a message.
struct ChatwootEventMessageUser {
  std::optional<QString> avatarUrl;
  std::optional<qint64> id;
  std::optional<QString> name;
  std::optional<QString> thumbnail;

  static ChatwootEventMessageUser fromJson(const QJsonObject& json);
  QByteArray toJson() const;
  friend bool operator==(const ChatwootEventMessageUser&,
                         const ChatwootEventMessageUser&) = default;
};

/// The help desk's contact of one client instance.
struct ChatwootContact {
  qint64 id = 0;
  std::optional<QString> sourceId;
  std::optional<QString> pubsubToken;
  std::optional<QString> name;
  std::optional<QString> email;

  static ChatwootContact fromJson(const QJsonObject& json);
  QByteArray toJson() const;
  friend bool operator==(const ChatwootContact&, const ChatwootContact&) = default;
};

struct ChatwootMessage {
  qint64 id = 0;
  std::optional<QString> content;
  /// 1: written by the help desk's agent; anything else: written by the user.
  std::optional<qint64> messageType;
  std::optional<QString> contentType;
  /// Taken unchanged; undefined or null: none.
  QJsonValue contentAttributes = QJsonValue::Null;
  /// "2024-03-05 14:07:09.000" (local time) for a server time stamp, else the text as received.
  QString createdAt;
  std::optional<qint64> conversationId;
  std::optional<QJsonArray> attachments;
  std::optional<ChatwootEventMessageUser> sender;

  static ChatwootMessage fromJson(const QJsonObject& json);
  QByteArray toJson() const;
  bool isFromAgent() const { return messageType == 1; }
  friend bool operator==(const ChatwootMessage&, const ChatwootMessage&) = default;
};

struct ChatwootConversation {
  qint64 id = 0;
  qint64 inboxId = 0;
  QList<ChatwootMessage> messages;
  ChatwootContact contact;

  static ChatwootConversation fromJson(const QJsonObject& json);
  QByteArray toJson() const;
  friend bool operator==(const ChatwootConversation&, const ChatwootConversation&) = default;
};

/// The app user's help-desk identity, sent when the contact is created.
struct ChatwootUser {
  std::optional<QString> identifier;
  std::optional<QString> identifierHash;
  std::optional<QString> name;
  std::optional<QString> email;
  std::optional<QString> avatarUrl;
  std::optional<QJsonObject> customAttributes;

  static ChatwootUser fromJson(const QJsonObject& json);
  QByteArray toJson() const;
  friend bool operator==(const ChatwootUser&, const ChatwootUser&) = default;
};

/// Body of a text send.
struct ChatwootNewMessageRequest {
  QString content;
  /// The client's own id of the pending message; the push channel echoes it.
  QString echoId;

  QByteArray toJson() const;
  friend bool operator==(const ChatwootNewMessageRequest&,
                         const ChatwootNewMessageRequest&) = default;
};

namespace chatwoot_json {
/// Any JSON number as an integer (a fraction is cut off); throws ChatwootTypeError for anything
/// else or a number outside the 64-bit range.
qint64 numberToInt(const QJsonValue& value, const char* key);
/// The integer reader of message ids and types: a text is read as a decimal integer (0 when it is
/// none), a number must hold a whole value.
qint64 lenientInt(const QJsonValue& value, const char* key);
/// The date reader: an integer counts seconds since 1970-01-01 UTC and becomes the local date and
/// time "yyyy-MM-dd HH:mm:ss.zzz"; any other value is taken in its text form.
QString dateText(const QJsonValue& value);
/// Field readers: null and a missing key give none; any other value of the wrong type throws
/// ChatwootTypeError.
bool isAbsent(const QJsonValue& value);
std::optional<QString> optText(const QJsonObject& json, const char* key);
/// Any number, converted (numberToInt).
std::optional<qint64> optNumber(const QJsonObject& json, const char* key);
std::optional<QJsonArray> optList(const QJsonObject& json, const char* key);
std::optional<ChatwootEventMessageUser> optSender(const QJsonObject& json, const char* key);
/// The JSON object as text, parsed: throws ChatwootTypeError when the text is no object.
QJsonObject parseObject(const QByteArray& json);
/// `value` written as compact JSON text (a scalar too).
QByteArray encodeValue(const QJsonValue& value);
}  // namespace chatwoot_json

}  // namespace velmorin::supportdesk
