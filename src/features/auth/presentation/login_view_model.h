#pragma once

#include "core/widget/presentation/page_view_model.h"

#include <QCoroTask>

namespace velmorin {

/// View model of the sign-in page ("/login"): the two texts the page reports, the password's
/// visibility, the running sign-in, and the ways on to the profile, registration and recovery.
/// A signed-in user is sent on to the profile.
class LoginViewModel : public PageViewModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
  Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY passwordVisibleChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

 public:
  using PageViewModel::PageViewModel;

  QString email() const { return email_; }
  void setEmail(const QString& email);
  QString password() const { return password_; }
  void setPassword(const QString& password);
  bool passwordVisible() const { return passwordVisible_; }
  void setPasswordVisible(bool visible);
  bool loading() const { return loading_; }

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
  void emailChanged();
  void passwordChanged();
  void passwordVisibleChanged();
  void loadingChanged();
  void emailFocusRequested();
  void passwordFocusRequested();
  /// The control that holds the keyboard focus should give it up (a sign-in starts).
  void focusReleaseRequested();

 protected:
  void bind() override;

 private:
  void setLoading(bool loading);
  /// Goes to the profile after the current frame when a user is signed in and nothing runs.
  void redirectWhenSignedIn();

  QString email_;
  QString password_;
  bool passwordVisible_ = false;
  bool loading_ = false;
};

}  // namespace velmorin
