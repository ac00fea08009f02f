#pragma once

#include "features/proxy/model/proxy_entity.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

namespace velmorin {

/// The member tiles of the proxies page. A list with the same tags in the same order updates
/// its rows in place, so that the grid keeps its place and focus while delays come in.
class ProxyTileListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role {
    TagRole = Qt::UserRole + 1,
    NameRole,
    SubtitleRole,
    SelectedNameRole,
    DelayRole,
    DelayTextRole,
    SelectedRole,
    CleanedTagRole
  };

  using QAbstractListModel::QAbstractListModel;

  /// The members of the group, `selected` being the tag the group uses.
  void setTiles(const QList<ProxyItemEntity>& items, const QString& selected);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  struct Row {
    ProxyItemEntity item;
    bool selected = false;
    friend bool operator==(const Row&, const Row&) = default;
  };
  QList<Row> rows_;
};

}  // namespace velmorin
