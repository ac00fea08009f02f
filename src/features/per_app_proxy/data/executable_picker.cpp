#include "features/per_app_proxy/data/executable_picker.h"

#include "core/platform/file_picker.h"

namespace velmorin {

QCoro::Task<std::optional<QString>> FileDialogExecutablePicker::pickExecutable(QString title) {
  return pickExistingFile(std::move(title), PickableFiles::executables);
}

}  // namespace velmorin
