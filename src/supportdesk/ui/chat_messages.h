#pragma once

#include "supportdesk/data/local/entity/chatwoot_entities.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmorin::supportdesk {

enum class ChatMessageStatus { sending, delivered, seen, error };
enum class ChatMessageKind { text, image, file };

struct ChatAuthor {
  QString id;
  QString firstName;
  QString imageUrl;
  friend bool operator==(const ChatAuthor&, const ChatAuthor&) = default;
};

/// One message of the chat view.
struct ChatViewMessage {
  ChatMessageKind kind = ChatMessageKind::text;
  ChatAuthor author;
  /// Milliseconds since 1970-01-01 UTC; none when the server's time could not be read.
  std::optional<qint64> createdAt;
  QString id;
  /// The help desk's record id (they grow in creation order); 0 while the message is only local.
  qint64 serverId = 0;
  ChatMessageStatus status = ChatMessageStatus::seen;
  QVariantMap metadata;
  /// Text messages.
  QString text;
  /// Image and file messages: name, size in bytes, where the file is.
  QString name;
  qint64 size = 0;
  QString uri;
  std::optional<int> width, height;
  /// `uri` is a file the user picked on this machine (only these are ever read from the disk).
  bool localFile = false;

  friend bool operator==(const ChatViewMessage&, const ChatViewMessage&) = default;
};

/// Attachments larger than this are not sent (exactly 40 MiB is).
inline constexpr qint64 kMaxAttachmentBytes = 41943040;
/// Consecutive messages further apart than this get a date header between them.
inline constexpr qint64 kDateHeaderGapMs = 900000;
/// Messages of one author closer together than this form a group.
inline constexpr qint64 kGroupGapMs = 60000;

/// A new random version 4 UUID as text.
QString newMessageId();

/// A help-desk message as the chat view shows it: the agent's (message_type 1) under the
/// sender's name and picture, every other under `own`; an attachment without text becomes an
/// image or file message, else the text gets "\n📎 " and the attachment's URL.
ChatViewMessage chatwootMessageToTextMessage(const ChatwootMessage& message, const ChatAuthor& own,
                                             const std::optional<QString>& echoId = std::nullopt,
                                             ChatMessageStatus status = ChatMessageStatus::seen);

/// An http or https URL (the only remote addresses the chat view ever fetches).
bool isWebUrl(const QString& uri);
/// Whether the file name's extension names a picture.
bool isImageFileName(const QString& name);
/// The file name of a picked path (the part after the last separator).
QString pickedFileName(const QString& path);
/// A text made of emoji (and the joiners and modifiers between them) only.
bool isEmojiOnly(const QString& text);

/// The chat view's messages, newest first.
class ChatMessageList {
 public:
  const QList<ChatViewMessage>& messages() const { return messages_; }
  /// The index of the message with `id`, or -1.
  qsizetype indexOf(const QString& id) const;

  /// Replaces the message with the same id in place, else inserts it at the top.
  void add(const ChatViewMessage& message);
  /// Replaces the shown message with the same id; nothing when it is not shown.
  bool replace(const ChatViewMessage& message);
  /// The answer to an own message: added when not shown, replaces a shown one that is not
  /// seen yet, leaves a seen one as it is.
  void handleSent(const ChatViewMessage& message);
  void setAll(const QList<ChatViewMessage>& messages);
  /// The server's messages followed by the shown ones, one per id (the server's wins), newest
  /// first (a message without time counts as `nowMs`). Nothing for an empty list.
  void merge(const QList<ChatViewMessage>& server, qint64 nowMs);
  /// The shown message with `id` turns to status error.
  bool markFailed(const QString& id);

 private:
  QList<ChatViewMessage> messages_;
};

}  // namespace velmorin::supportdesk
