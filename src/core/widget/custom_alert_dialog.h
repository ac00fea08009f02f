#pragma once

#include "core/model/failure.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace velmorin {

class ViewContext;

/// The error dialog: an optional title, the message and one OK button.
///
///   co_await CustomAlertDialog::fromErr(ErrorPresenter::errorToPair(t, error)).show(context);
struct CustomAlertDialog {
  std::optional<QString> title;
  QString message;

  /// With a detail: the type as title and the detail as message. Without: no title and the
  /// type as message.
  static CustomAlertDialog fromErr(const FailurePair& err);

  /// Opens the dialog on `context` (a tap outside closes it too) and completes when it closes.
  QCoro::Task<> show(ViewContext& context) const;

  friend bool operator==(const CustomAlertDialog&, const CustomAlertDialog&) = default;
};

/// Asks a yes/no question on `context`: true when the user confirms (OK), false on Cancel and
/// when the dialog is closed without a button.
QCoro::Task<bool> showConfirmationDialog(ViewContext& context, QString title, QString message);

}  // namespace velmorin
