#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace velmorin {

class DialogKey;
class ProviderContainer;
class ViewContext;

/// The dialog telling that the premium subscription expired and the VPN was stopped.
struct PremiumExpiredDialog {
  /// The QML view that draws it.
  static const QString kView;
  /// Its buttons, in the order drawn.
  enum Answer { later = 0, renewInProfile = 1 };

  /// The dialog's global key: one premium-expired dialog at a time.
  static DialogKey& dialogKey();

  /// Opens the dialog on `context` and completes when it closes; "Renew in Profile" then goes to
  /// the profile page. While one is open it logs the warning "premium expired dialog is already
  /// open" and does nothing.
  QCoro::Task<> show(ViewContext& context, ProviderContainer& container) const;
};

}  // namespace velmorin
