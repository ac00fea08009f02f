#include "supportdesk/ui/presentation/chat_message_list_model.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

namespace velmorin::supportdesk {

namespace {

QString statusName(ChatMessageStatus s) {
  switch (s) {
    case ChatMessageStatus::sending:
      return QStringLiteral("sending");
    case ChatMessageStatus::delivered:
      return QStringLiteral("delivered");
    case ChatMessageStatus::seen:
      return QStringLiteral("seen");
    case ChatMessageStatus::error:
      return QStringLiteral("error");
  }
  return {};
}

QString kindName(ChatMessageKind k) {
  switch (k) {
    case ChatMessageKind::text:
      return QStringLiteral("text");
    case ChatMessageKind::image:
      return QStringLiteral("image");
    case ChatMessageKind::file:
      return QStringLiteral("file");
  }
  return {};
}

qint64 timeOf(const ChatViewMessage& m) {
  return m.createdAt.value_or(QDateTime::currentMSecsSinceEpoch());
}

}  // namespace

void ChatMessageListModel::setMessages(const QList<ChatViewMessage>& next) {
  const QList<ChatViewMessage> old = messages_;
  if (next.size() == old.size() + 1 && !old.isEmpty() && next.mid(1) == old) {
    beginInsertRows({}, 0, 0);
    messages_ = next;
    endInsertRows();
    changedAround(0);
    return;
  }
  bool sameIds = next.size() == old.size();
  for (qsizetype i = 0; sameIds && i < next.size(); ++i) sameIds = next[i].id == old[i].id;
  if (!sameIds) {
    beginResetModel();
    messages_ = next;
    endResetModel();
    return;
  }
  messages_ = next;
  for (qsizetype i = 0; i < next.size(); ++i)
    if (!(next[i] == old[i])) changedAround(static_cast<int>(i));
}

void ChatMessageListModel::changedAround(int row) {
  const int first = std::max(0, row - 1);
  const int last = std::min(rowCount() - 1, row + 1);
  if (first <= last) Q_EMIT dataChanged(index(first), index(last));
}

int ChatMessageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(messages_.size());
}

QString ChatMessageListModel::dateHeader(int row) const {
  const ChatViewMessage& m = messages_[row];
  if (row + 1 < messages_.size() && timeOf(m) - timeOf(messages_[row + 1]) <= kDateHeaderGapMs)
    return {};
  const QDate day = QDateTime::fromMSecsSinceEpoch(timeOf(m)).date();
  return QLocale().toString(day, QStringLiteral("dddd MMMM d"));
}

bool ChatMessageListModel::sameGroup(int newer, int older) const {
  if (newer < 0 || older >= messages_.size()) return false;
  const ChatViewMessage& a = messages_[newer];
  const ChatViewMessage& b = messages_[older];
  return a.author.id == b.author.id && timeOf(a) - timeOf(b) <= kGroupGapMs &&
         dateHeader(newer).isEmpty();
}

QVariant ChatMessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= messages_.size()) return {};
  const int row = index.row();
  const ChatViewMessage& m = messages_[row];
  const bool own = m.author.id == ownId_;
  switch (role) {
    case KindRole:
      return kindName(m.kind);
    case MessageIdRole:
      return m.id;
    case TextRole:
      return m.text;
    case EmojiOnlyRole:
      return m.kind == ChatMessageKind::text && isEmojiOnly(m.text);
    case OwnRole:
      return own;
    case AuthorNameRole:
      return m.author.firstName;
    case AuthorImageRole:
      return isWebUrl(m.author.imageUrl) ? m.author.imageUrl : QString();
    case StatusRole:
      return statusName(m.status);
    case TimeRole:
      return m.createdAt
                 ? QDateTime::fromMSecsSinceEpoch(*m.createdAt).toString(QStringLiteral("HH:mm"))
                 : QString();
    case DateHeaderRole:
      return dateHeader(row);
    case ShowNameRole:
      return !own && !sameGroup(row, row + 1);
    case ShowAvatarRole:
      return !own && !sameGroup(row - 1, row);
    case ImageSourceRole:
      // Only a file the user picked is read from the disk; the server's addresses only over
      // http(s).
      if (m.localFile) return QUrl::fromLocalFile(m.uri).toString();
      return isWebUrl(m.uri) ? m.uri : QString();
    case FileNameRole:
      return m.name;
    case FileSizeRole:
      return QLocale().formattedDataSize(m.size);
    case CanOpenRole:
      return m.kind == ChatMessageKind::file && isWebUrl(m.uri);
    // The link's preview ("link", "title", "description", "image"); empty when it has none.
    case PreviewRole:
      return m.metadata.value(QStringLiteral("previewData")).toMap();
  }
  return {};
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const {
  return {{KindRole, "kind"},
          {MessageIdRole, "messageId"},
          {TextRole, "text"},
          {EmojiOnlyRole, "emojiOnly"},
          {OwnRole, "own"},
          {AuthorNameRole, "authorName"},
          {AuthorImageRole, "authorImage"},
          {StatusRole, "status"},
          {TimeRole, "time"},
          {DateHeaderRole, "dateHeader"},
          {ShowNameRole, "showName"},
          {ShowAvatarRole, "showAvatar"},
          {ImageSourceRole, "imageSource"},
          {FileNameRole, "fileName"},
          {FileSizeRole, "fileSize"},
          {CanOpenRole, "canOpen"},
          {PreviewRole, "preview"}};
}

}  // namespace velmorin::supportdesk
