#include "features/proxy/presentation/proxy_tile_list_model.h"

#include "features/proxy/model/proxies_sort.h"

namespace velmorin {

void ProxyTileListModel::setTiles(const QList<ProxyItemEntity>& items, const QString& selected) {
  QList<Row> rows;
  rows.reserve(items.size());
  for (const auto& item : items) rows.append(Row{item, item.tag() == selected});
  bool sameTags = rows.size() == rows_.size();
  for (qsizetype i = 0; sameTags && i < rows.size(); ++i)
    sameTags = rows[i].item.tag() == rows_[i].item.tag();
  if (!sameTags) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (rows[i] == rows_[i]) continue;
    rows_[i] = rows[i];
    Q_EMIT dataChanged(index(int(i)), index(int(i)));
  }
}

int ProxyTileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ProxyTileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const Row& row = rows_[index.row()];
  switch (role) {
    case TagRole:
      return row.item.tag();
    case NameRole:
      return readableOutboundName(row.item.name());
    case CleanedTagRole:
      return readableOutboundName(row.item.name());
    case SubtitleRole:
      return proxyTypeLabel(row.item.type());
    case SelectedNameRole:
      return readableOutboundName(row.item.selectedName().value_or(QString()));
    case DelayRole:
      return row.item.urlTestDelay();
    case DelayTextRole:
      return proxyDelayText(row.item.urlTestDelay());
    case SelectedRole:
      return row.selected;
    default:
      return {};
  }
}

QHash<int, QByteArray> ProxyTileListModel::roleNames() const {
  return {{TagRole, "tag"},
          {NameRole, "name"},
          {SubtitleRole, "typeLabel"},
          {SelectedNameRole, "selectedName"},
          {DelayRole, "delay"},
          {DelayTextRole, "delayText"},
          {SelectedRole, "used"},
          {CleanedTagRole, "cleanedTag"}};
}

}  // namespace velmorin
