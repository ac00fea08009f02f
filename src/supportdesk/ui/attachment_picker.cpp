#include "supportdesk/ui/attachment_picker.h"

#include "core/platform/file_picker.h"

namespace velmorin::supportdesk {

QCoro::Task<std::optional<QString>> FileDialogAttachmentPicker::pickFile(QString title) {
  return pickExistingFile(std::move(title));
}

}  // namespace velmorin::supportdesk
