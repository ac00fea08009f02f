#include "supportdesk/ui/chat_messages.h"

#include <QDateTime>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace velmorin::supportdesk {

QString newMessageId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

namespace {

std::optional<qint64> parseCreatedAt(const QString& text) {
  QDateTime at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!at.isValid()) return std::nullopt;
  return at.toMSecsSinceEpoch();
}

QString attachmentName(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  const QString name = parsed.isValid() ? parsed.fileName(QUrl::FullyDecoded) : QString();
  return name.isEmpty() ? QStringLiteral("attachment") : name;
}

std::optional<int> optionalInt(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  return static_cast<int>(v.toDouble());
}

}  // namespace

ChatViewMessage chatwootMessageToTextMessage(const ChatwootMessage& message, const ChatAuthor& own,
                                             const std::optional<QString>& echoId,
                                             ChatMessageStatus status) {
  ChatViewMessage out;
  if (message.isFromAgent()) {
    const auto& sender = message.sender;
    QString picture = sender ? sender->avatarUrl.value_or(QString()) : QString();
    if (picture.isEmpty() && sender) picture = sender->thumbnail.value_or(QString());
    if (picture.contains(QLatin1String("?d=404"))) picture.clear();
    out.author = ChatAuthor{sender && sender->id ? QString::number(*sender->id) : newMessageId(),
                            sender ? sender->name.value_or(QString()) : QString(), picture};
  } else {
    out.author = own;
  }
  out.id = echoId.value_or(QString::number(message.id));
  out.serverId = message.id;
  out.createdAt = parseCreatedAt(message.createdAt);
  out.status = status;

  QJsonObject attachment;
  if (message.attachments && !message.attachments->isEmpty() &&
      message.attachments->first().isObject())
    attachment = message.attachments->first().toObject();
  const QString url = attachment.value(QLatin1String("data_url")).toString();
  const QString content = message.content.value_or(QString()).trimmed();
  if (!url.isEmpty() && content.isEmpty()) {
    out.name = attachmentName(url);
    out.size = static_cast<qint64>(attachment.value(QLatin1String("file_size")).toDouble(0));
    out.uri = url;
    if (attachment.value(QLatin1String("file_type")) == QLatin1String("image")) {
      out.kind = ChatMessageKind::image;
      out.width = optionalInt(attachment.value(QLatin1String("width")));
      out.height = optionalInt(attachment.value(QLatin1String("height")));
    } else {
      out.kind = ChatMessageKind::file;
    }
    return out;
  }
  out.kind = ChatMessageKind::text;
  out.text = content;
  if (!url.isEmpty()) out.text += QStringLiteral("\n\U0001F4CE ") + url;
  return out;
}

bool isWebUrl(const QString& uri) {
  const QUrl url(uri, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

bool isImageFileName(const QString& name) {
  static const QStringList kImages{"jpg", "jpeg", "png", "gif", "webp", "bmp", "heic"};
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && kImages.contains(name.mid(dot + 1).toLower());
}

QString pickedFileName(const QString& path) {
  const qsizetype slash =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(slash + 1);
}

bool isEmojiOnly(const QString& text) {
  bool sawEmoji = false;
  for (const char32_t c : text.toUcs4()) {
    const bool emoji = (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) ||
                       (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2B00 && c <= 0x2BFF) ||
                       c == 0x00A9 || c == 0x00AE || c == 0x203C || c == 0x2049 || c == 0x2122 ||
                       c == 0x2139 || (c >= 0x2194 && c <= 0x21AA) || c == 0x3030 || c == 0x303D ||
                       c == 0x3297 || c == 0x3299;
    const bool joiner = c == 0x200D || c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F);
    if (emoji)
      sawEmoji = true;
    else if (!joiner && !QChar::isSpace(c))
      return false;
  }
  return sawEmoji;
}

qsizetype ChatMessageList::indexOf(const QString& id) const {
  for (qsizetype i = 0; i < messages_.size(); ++i)
    if (messages_[i].id == id) return i;
  return -1;
}

void ChatMessageList::add(const ChatViewMessage& message) {
  if (!replace(message)) messages_.prepend(message);
}

bool ChatMessageList::replace(const ChatViewMessage& message) {
  const qsizetype at = indexOf(message.id);
  if (at < 0) return false;
  messages_[at] = message;
  return true;
}

void ChatMessageList::handleSent(const ChatViewMessage& message) {
  const qsizetype at = indexOf(message.id);
  if (at < 0)
    messages_.prepend(message);
  else if (messages_[at].status != ChatMessageStatus::seen)
    messages_[at] = message;
}

void ChatMessageList::setAll(const QList<ChatViewMessage>& messages) { messages_ = messages; }

void ChatMessageList::merge(const QList<ChatViewMessage>& server, qint64 nowMs) {
  if (server.isEmpty()) return;
  QList<ChatViewMessage> merged;
  QSet<QString> seen;
  for (const auto* list : {&server, &std::as_const(messages_)})
    for (const ChatViewMessage& m : *list)
      if (!seen.contains(m.id)) {
        seen.insert(m.id);
        merged.append(m);
      }
  // Newest first; the server's times have whole seconds, so within one second its record ids
  // (creation order) decide.
  std::stable_sort(merged.begin(), merged.end(), [nowMs](const auto& a, const auto& b) {
    const qint64 at = a.createdAt.value_or(nowMs), bt = b.createdAt.value_or(nowMs);
    if (at != bt) return at > bt;
    return a.serverId > 0 && b.serverId > 0 && a.serverId > b.serverId;
  });
  messages_ = std::move(merged);
}

bool ChatMessageList::markFailed(const QString& id) {
  const qsizetype at = indexOf(id);
  if (at < 0) return false;
  messages_[at].status = ChatMessageStatus::error;
  return true;
}

}  // namespace velmorin::supportdesk
