#pragma once

#include "core/state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmorin {

/// Lets the user choose a program file.
class ExecutablePicker {
 public:
  virtual ~ExecutablePicker() = default;
  /// The full path of the chosen file, or nothing when the user cancelled.
  virtual QCoro::Task<std::optional<QString>> pickExecutable(QString title) = 0;
};

/// The toolkit's file dialog (the desktop's own where the platform offers one), listing
/// executable files.
class FileDialogExecutablePicker : public ExecutablePicker {
 public:
  QCoro::Task<std::optional<QString>> pickExecutable(QString title) override;
};

/// The system's picker: the toolkit's dialog, on Windows the system's own through PowerShell
/// (per_app_proxy_repository_provider_<system>.cpp).
std::shared_ptr<ExecutablePicker> makeExecutablePicker(Ref& ref);

inline const auto executablePickerProvider =
    Provider<std::shared_ptr<ExecutablePicker>>("executablePickerProvider", makeExecutablePicker);

}  // namespace velmorin
