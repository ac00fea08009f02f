#pragma once

#include "features/auth/presentation/auth_form_view_model.h"

#include <QCoroTask>

namespace velmorin {

/// View model of the password recovery page ("/forgot-password", pushed by the sign-in page):
/// the e-mail address and the running request; the page closes itself after a sent link.
class ForgotPasswordViewModel : public velmorin::AuthFormViewModel {
  Q_OBJECT
  QML_ELEMENT

 public:
  using AuthFormViewModel::AuthFormViewModel;

  /// The submit action (button, Enter).
  Q_INVOKABLE void submit();
  /// Closes the page (back to the page below it).
  Q_INVOKABLE void goBack();

  /// Checks the address, asks the backend to mail the recovery link, shows the outcome and
  /// closes the page after a success. Nothing is shown or closed once the page is gone.
  QCoro::Task<> handleRecovery();
};

}  // namespace velmorin
