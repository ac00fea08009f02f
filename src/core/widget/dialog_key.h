#pragma once

#include "core/widget/dialog_host.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <optional>

namespace velmorin {

class ViewContext;

/// The key of a dialog that must not open twice: while the dialog holding it is open, another
/// open() with the same key is refused with a warning on the key's logger.
///
///   static DialogKey key("NewVersionDialog", "new version dialog is already open");
///   const std::optional<int> answer = co_await key.open(context, kind, title, message);
///   if (!answer) ...   // already open
class DialogKey {
 public:
  DialogKey(QString loggerName, QString alreadyOpenWarning)
      : loggerName_(std::move(loggerName)), alreadyOpenWarning_(std::move(alreadyOpenWarning)) {}

  /// Whether a dialog with this key is open.
  bool isMounted() const { return *open_; }
  /// Opens the dialog on `context` and completes with its answer; completes at once with nothing
  /// while a dialog with this key is open.
  QCoro::Task<std::optional<int>> open(ViewContext& context, DialogRequest::Kind kind,
                                       std::optional<QString> title, QString message);
  /// The same for a custom dialog (DialogHost::openCustom).
  QCoro::Task<std::optional<int>> openCustom(ViewContext& context, QString view, QString title,
                                             QString message, std::any payload);

 private:
  /// Marks the key open while `opening` runs; refuses (logs) while it is open already.
  QCoro::Task<std::optional<int>> guard(std::function<QCoro::Task<int>()> opening);

  QString loggerName_;
  QString alreadyOpenWarning_;
  std::shared_ptr<bool> open_ = std::make_shared<bool>(false);
};

}  // namespace velmorin
