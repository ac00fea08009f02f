#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace velmorin {

class ViewContext;

/// A yes/no question of the account pages with its own button texts: the plain "no" button
/// first, then the filled "yes" button (in the error colours when `destructive`).
struct AccountConfirmation {
  QString title;
  QString message;
  QString cancelText;
  QString confirmText;
  bool destructive = false;

  /// Opens the question on `context`: true only when the "yes" button was chosen; the other
  /// button and closing the dialog otherwise answer false.
  QCoro::Task<bool> ask(ViewContext& context) const;
};

}  // namespace velmorin
