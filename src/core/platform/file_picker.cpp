#include "core/platform/file_picker.h"

#include "core/async/completer.h"

#include <QFileDialog>

namespace velmorin {

QCoro::Task<std::optional<QString>> pickExistingFile(QString title,
                                                     std::optional<QDir::Filters> filter) {
  Completer<std::optional<QString>> chosen;
  auto* dialog = new QFileDialog(nullptr, title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (filter) dialog->setFilter(*filter);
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
