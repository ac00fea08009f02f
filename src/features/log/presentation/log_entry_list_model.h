#pragma once

#include "features/log/model/log_entity.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QColor>

namespace velmorin {

/// The entries of the logs page, newest first. A new list that only adds entries in front and
/// drops old ones at the end (the usual case of a growing log) is applied as row insertions and
/// removals, so a reader scrolled to older lines keeps them in view; any other list resets.
class LogEntryListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role { LevelRole = Qt::UserRole + 1, LevelColorRole, TimeRole, MessageRole };

  using QAbstractListModel::QAbstractListModel;

  void setEntries(const QList<LogEntity>& entries);
  const QList<LogEntity>& entries() const { return entries_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  /// The colour of a level's name on the page.
  static QColor levelColor(LogLevel level);

 private:
  QList<LogEntity> entries_;
};

}  // namespace velmorin
