#include "core/platform/file_picker.h"

#include "core/async/completer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace velmorin {
namespace {

// Folders and executable files. The dialog's own QDir::Executable filter lists nothing at all
// (the file system model hides every entry whose permissions it has not read yet).
class ExecutablesOnly final : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QModelIndex index = files->index(row, 0, parent);
    if (files->isDir(index)) return true;
    const QFileInfo info = files->fileInfo(index);
    return info.isFile() && info.isExecutable();
  }
};

}  // namespace

QCoro::Task<std::optional<QString>> pickExistingFile(QString title, PickableFiles files) {
  Completer<std::optional<QString>> chosen;
  auto* dialog = new QFileDialog(nullptr, title, QDir::homePath());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (files == PickableFiles::executables) dialog->setProxyModel(new ExecutablesOnly(dialog));
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int outcome) mutable {
    const QStringList files = dialog->selectedFiles();
    if (outcome == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
      chosen.complete(files.first());
    else
      chosen.complete(std::nullopt);
  });
  dialog->open();
  std::optional<QString> path = co_await chosen.future();
  co_return path;
}

}  // namespace velmorin
