#pragma once

#include "supportdesk/ui/chat_messages.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

namespace velmorin::supportdesk {

/// The chat view's rows, newest first (the view lays them out from the bottom). Each row knows
/// whether a date header stands above it and whether it starts or ends a group of one author.
class ChatMessageListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role {
    KindRole = Qt::UserRole + 1,
    MessageIdRole,
    TextRole,
    EmojiOnlyRole,
    OwnRole,
    AuthorNameRole,
    AuthorImageRole,
    StatusRole,
    TimeRole,
    DateHeaderRole,
    ShowNameRole,
    ShowAvatarRole,
    ImageSourceRole,
    FileNameRole,
    FileSizeRole,
    CanOpenRole,
    PreviewRole,
  };

  using QAbstractListModel::QAbstractListModel;

  void setOwnAuthorId(const QString& id) { ownId_ = id; }
  /// Applies a new list: a message added on top is one inserted row, changed messages are
  /// changed rows (with their neighbours, whose headers and groups may change), anything else
  /// resets.
  void setMessages(const QList<ChatViewMessage>& next);
  const QList<ChatViewMessage>& messages() const { return messages_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  /// The date header above row `row` ("" for none): the oldest message and every message more
  /// than 15 minutes after the one before it get one.
  QString dateHeader(int row) const;
  /// Whether rows `a` and `b` (adjacent) belong to one group: same author within a minute and no
  /// date header between them.
  bool sameGroup(int newer, int older) const;

 private:
  void changedAround(int row);

  QList<ChatViewMessage> messages_;
  QString ownId_;
};

}  // namespace velmorin::supportdesk
