#pragma once

#include "features/auth/presentation/auth_form_view_model.h"

#include <QCoroTask>

namespace velmorin {

/// View model of the sign-in page ("/login"): the form, and the ways on to the profile,
/// registration and recovery. A signed-in user is sent on to the profile. On a TV device
/// (`tvMode`) the page shows its remote-control view and the sign-in moves no keyboard focus.
class LoginViewModel : public velmorin::AuthFormViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool tvMode READ tvMode NOTIFY tvModeChanged)

 public:
  using AuthFormViewModel::AuthFormViewModel;

  bool tvMode() const { return tvMode_; }

  /// The submit action (button, Enter).
  Q_INVOKABLE void submit();
  /// Replaces the page with the registration page.
  Q_INVOKABLE void openRegistration();
  /// Opens the recovery page on top of this one.
  Q_INVOKABLE void openRecovery();

  /// Checks the form, signs in, reloads the server catalogue and goes to the profile; every
  /// outcome is a message. Nothing is shown or opened once the page is gone.
  QCoro::Task<> handleLogin();

 Q_SIGNALS:
  void tvModeChanged();
  void emailFocusRequested();
  void passwordFocusRequested();
  /// The control that holds the keyboard focus should give it up (a sign-in starts).
  void focusReleaseRequested();

 protected:
  void bind() override;
  void setLoading(bool loading) override;

 private:
  /// Goes to the profile after the current frame when a user is signed in and nothing runs.
  void redirectWhenSignedIn();

  bool tvMode_ = false;
};

}  // namespace velmorin
