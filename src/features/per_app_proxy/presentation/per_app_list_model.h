#pragma once

#include "features/per_app_proxy/model/per_app_list.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

namespace velmorin {

/// The rows of the per-app page: the selected programs, then the others, each section in
/// name order. A new arrangement is applied as row insertions, removals and changes, so the
/// view keeps its place and focus while programs are ticked.
class PerAppListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role { PackageNameRole = Qt::UserRole + 1, NameRole, SelectedRole, SectionRole };

  using QAbstractListModel::QAbstractListModel;

  void setSections(const PerAppSections& sections);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  /// The package name of every row, in order.
  Q_INVOKABLE QStringList packageNames() const;

 private:
  struct Row {
    InstalledPackageInfo info;
    bool selected = false;
    friend bool operator==(const Row&, const Row&) = default;
  };
  static bool before(const Row& a, const Row& b);

  QList<Row> rows_;
};

}  // namespace velmorin
