#pragma once

#include "features/auth/presentation/auth_form_view_model.h"

#include <QCoroTask>

namespace velmorin {

/// View model of the registration page ("/register"): name, e-mail, password and its repetition
/// (each password with its own visibility), the running registration, and the way to the
/// sign-in page.
class RegisterViewModel : public velmorin::AuthFormViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QString repeatPassword READ repeatPassword WRITE setRepeatPassword NOTIFY
                 repeatPasswordChanged)
  Q_PROPERTY(bool repeatPasswordVisible READ repeatPasswordVisible WRITE setRepeatPasswordVisible
                 NOTIFY repeatPasswordVisibleChanged)

 public:
  using AuthFormViewModel::AuthFormViewModel;

  QString name() const { return name_; }
  void setName(const QString& name);
  QString repeatPassword() const { return repeatPassword_; }
  void setRepeatPassword(const QString& password);
  bool repeatPasswordVisible() const { return repeatPasswordVisible_; }
  void setRepeatPasswordVisible(bool visible);

  /// The submit action (button).
  Q_INVOKABLE void submit();
  /// Empties the four fields, also while a registration runs (it keeps the values it took).
  Q_INVOKABLE void clearAllFields();
  /// Replaces the page with the sign-in page.
  Q_INVOKABLE void openLogin();

  /// Checks the form, registers (which signs in and mails the verification link), shows the
  /// success for 8 s and goes to the profile 2 s later, the form staying disabled; a failure is
  /// shown and enables the form again. Nothing is shown or opened once the page is gone.
  QCoro::Task<> handleRegister();

 Q_SIGNALS:
  void nameChanged();
  void repeatPasswordChanged();
  void repeatPasswordVisibleChanged();

 private:
  QString name_;
  QString repeatPassword_;
  bool repeatPasswordVisible_ = false;
};

}  // namespace velmorin
