#pragma once

#include "core/state/provider.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmorin::supportdesk {

/// Lets the user choose one file to send.
class AttachmentPicker {
 public:
  virtual ~AttachmentPicker() = default;
  /// The chosen file's path, or nothing when the user cancelled.
  virtual QCoro::Task<std::optional<QString>> pickFile(QString title) = 0;
};

/// The toolkit's file dialog, any type of file.
class FileDialogAttachmentPicker : public AttachmentPicker {
 public:
  QCoro::Task<std::optional<QString>> pickFile(QString title) override;
};

inline const auto attachmentPickerProvider = Provider<std::shared_ptr<AttachmentPicker>>(
    "attachmentPickerProvider", [](Ref&) -> std::shared_ptr<AttachmentPicker> {
      return std::make_shared<FileDialogAttachmentPicker>();
    });

}  // namespace velmorin::supportdesk
