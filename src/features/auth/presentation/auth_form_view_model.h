#pragma once

#include "core/widget/presentation/page_view_model.h"

namespace velmorin {

/// What the account pages' forms share: the e-mail and password texts the page reports, the
/// password's visibility, the running request, and the last message the page showed (the
/// fields' accessible description, so that a screen reader announces it). The recovery page
/// uses the e-mail and the request only.
class AuthFormViewModel : public velmorin::PageViewModel {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
  Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY
                 passwordVisibleChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)

 public:
  using PageViewModel::PageViewModel;

  QString email() const { return email_; }
  void setEmail(const QString& email);
  QString password() const { return password_; }
  void setPassword(const QString& password);
  bool passwordVisible() const { return passwordVisible_; }
  void setPasswordVisible(bool visible);
  bool loading() const { return loading_; }
  QString message() const { return message_; }

 Q_SIGNALS:
  void emailChanged();
  void passwordChanged();
  void passwordVisibleChanged();
  void loadingChanged();
  void messageChanged();

 protected:
  /// The forms watch nothing by default.
  void bind() override {}
  virtual void setLoading(bool loading);
  /// Shows `text` as a toast of `type` and keeps it as the form's message.
  void showMessage(const QString& text, NotificationType type);
  void showMessage(const QString& text, NotificationType type, Millis duration);

 private:
  void keepMessage(const QString& text);

  QString email_;
  QString password_;
  bool passwordVisible_ = false;
  bool loading_ = false;
  QString message_;
};

}  // namespace velmorin
