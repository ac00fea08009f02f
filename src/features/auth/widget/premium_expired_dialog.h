#pragma once

#include <QCoro/QCoroTask>

namespace velmorin {

class DialogKey;
class ViewContext;

/// The dialog telling that the premium subscription expired and the VPN was stopped.
struct PremiumExpiredDialog {
  /// The dialog's global key: one premium-expired dialog at a time.
  static DialogKey& dialogKey();

  /// Opens the dialog on `context` and completes when it closes. While one is open it logs the
  /// warning "premium expired dialog is already open" and does nothing.
  QCoro::Task<> show(ViewContext& context) const;
};

}  // namespace velmorin
