#pragma once

#include "supportdesk/data/local/entity/chatwoot_entities.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmorin::supportdesk {

enum class ChatwootEventType { welcome, ping, confirm_subscription };

enum class ChatwootEventMessageType {
  presence_update,
  message_created,
  message_updated,
  conversation_typing_on,
  conversation_typing_off,
  conversation_status_changed,
};

/// The data of a pushed event. For message events "id" and "echo_id" belong to the message; for
/// a status change "id" is the conversation's and "status" its new status.
struct ChatwootEventMessageData {
  std::optional<qint64> accountId;
  std::optional<QJsonArray> attachments;
  std::optional<QString> content;
  QJsonValue contentAttributes;
  std::optional<QString> contentType;
  std::optional<qint64> conversationId;
  QJsonValue createdAt;
  std::optional<QString> echoId;
  QJsonValue externalSourceIds;
  std::optional<qint64> id;
  std::optional<qint64> inboxId;
  std::optional<qint64> messageType;
  std::optional<bool> isPrivate;
  std::optional<ChatwootEventMessageUser> sender;
  std::optional<qint64> senderId;
  std::optional<QString> sourceId;
  std::optional<QString> status;
  QJsonValue updatedAt;
  QJsonValue conversation;
  std::optional<ChatwootEventMessageUser> user;
  /// In presence events: an object whose values are presence texts such as "online".
  QJsonValue users;

  static ChatwootEventMessageData fromJson(const QJsonObject& json);
  QJsonObject toJsonObject() const;
  /// The data read as a message; throws ChatwootTypeError when it holds none.
  ChatwootMessage getMessage() const;
  friend bool operator==(const ChatwootEventMessageData&,
                         const ChatwootEventMessageData&) = default;
};

struct ChatwootEventMessage {
  std::optional<ChatwootEventMessageData> data;
  std::optional<ChatwootEventMessageType> event;
  friend bool operator==(const ChatwootEventMessage&, const ChatwootEventMessage&) = default;
};

/// One incoming frame of the push channel.
struct ChatwootEvent {
  std::optional<ChatwootEventType> type;
  std::optional<QString> identifier;
  std::optional<ChatwootEventMessage> message;
  friend bool operator==(const ChatwootEvent&, const ChatwootEvent&) = default;
};

/// Reads a frame; throws ChatwootTypeError when it is no JSON object or a field has the wrong
/// type.
ChatwootEvent readChatwootEvent(const QByteArray& frame);

/// The push channel's URL: the first "http" of the base URL replaced by "ws", then "/cable".
QString pushChannelUrl(const QString& baseUrl);
/// The channel identifier text of a contact's pubsub token (absent: an empty text).
QString channelIdentifier(const std::optional<QString>& pubsubToken);
QByteArray subscribeFrame(const std::optional<QString>& pubsubToken);
/// The presence frame; its "data" is a nested object.
QByteArray presenceFrame(const std::optional<QString>& pubsubToken);

}  // namespace velmorin::supportdesk
