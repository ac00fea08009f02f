#include "features/auth/presentation/auth_form_view_model.h"

namespace velmorin {

void AuthFormViewModel::setEmail(const QString& email) {
  if (email_ == email) return;
  email_ = email;
  Q_EMIT emailChanged();
}

void AuthFormViewModel::setPassword(const QString& password) {
  if (password_ == password) return;
  password_ = password;
  Q_EMIT passwordChanged();
}

void AuthFormViewModel::setPasswordVisible(bool visible) {
  if (passwordVisible_ == visible) return;
  passwordVisible_ = visible;
  Q_EMIT passwordVisibleChanged();
}

void AuthFormViewModel::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  Q_EMIT loadingChanged();
}

void AuthFormViewModel::keepMessage(const QString& text) {
  if (message_ == text) return;
  message_ = text;
  Q_EMIT messageChanged();
}

void AuthFormViewModel::showMessage(const QString& text, NotificationType type) {
  keepMessage(text);
  showToast(text, type);
}

void AuthFormViewModel::showMessage(const QString& text, NotificationType type, Millis duration) {
  keepMessage(text);
  showToast(text, type, duration);
}

}  // namespace velmorin
