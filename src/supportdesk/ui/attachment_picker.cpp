#include "supportdesk/ui/attachment_picker.h"

#include "core/async/completer.h"

#include <QFileDialog>

namespace velmorin::supportdesk {

QCoro::Task<std::optional<QString>> FileDialogAttachmentPicker::pickFile(QString title) {
  Completer<std::optional<QString>> chosen;
  auto* dialog = new QFileDialog(nullptr, title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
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

}  // namespace velmorin::supportdesk
