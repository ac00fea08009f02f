#include "features/per_app_proxy/presentation/per_app_list_model.h"

namespace velmorin {

bool PerAppListModel::before(const Row& a, const Row& b) {
  if (a.selected != b.selected) return a.selected;
  if (byName(a.info, b.info)) return true;
  if (byName(b.info, a.info)) return false;
  return a.info.packageName < b.info.packageName;
}

void PerAppListModel::setSections(const PerAppSections& sections) {
  QList<Row> next;
  next.reserve(sections.selected.size() + sections.others.size());
  for (const auto& info : sections.selected) next.append({info, true});
  for (const auto& info : sections.others) next.append({info, false});

  // Both lists are in the same order: walk them once, like a merge.
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < rows_.size() || j < next.size()) {
    if (j == next.size() || (i < rows_.size() && before(rows_[i], next[j]))) {
      beginRemoveRows({}, int(i), int(i));
      rows_.removeAt(i);
      endRemoveRows();
    } else if (i == rows_.size() || before(next[j], rows_[i])) {
      beginInsertRows({}, int(i), int(i));
      rows_.insert(i, next[j]);
      endInsertRows();
      ++i;
      ++j;
    } else {
      if (!(rows_[i] == next[j])) {
        rows_[i] = next[j];
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
      }
      ++i;
      ++j;
    }
  }
}

int PerAppListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PerAppListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const Row& row = rows_[index.row()];
  switch (role) {
    case PackageNameRole:
      return row.info.packageName;
    case Qt::DisplayRole:
    case NameRole:
      return row.info.name;
    case SelectedRole:
      return row.selected;
    case SectionRole:
      return row.selected ? QStringLiteral("selected") : QStringLiteral("others");
    default:
      return {};
  }
}

QHash<int, QByteArray> PerAppListModel::roleNames() const {
  return {{PackageNameRole, "packageName"},
          {NameRole, "name"},
          {SelectedRole, "selected"},
          {SectionRole, "section"}};
}

QStringList PerAppListModel::packageNames() const {
  QStringList names;
  for (const Row& row : rows_) names << row.info.packageName;
  return names;
}

}  // namespace velmorin
