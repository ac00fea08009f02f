#pragma once

#include "core/model/failure.h"
#include "core/notification/in_app_notification_controller.h"

#include <QString>

namespace velmorin {

class Translations;

/// The fewest characters a password may have.
inline constexpr qsizetype kMinPasswordLength = 8;

/// The accepted e-mail form: letters, digits, "_", "-" and "." before the "@", then labels of
/// letters, digits, "_" and "-" each followed by ".", and a last label of 2 to 4 of them
/// (ASCII only, the whole text).
bool isValidEmail(const QString& email);

/// Why a sign-in form cannot be sent, checked in this order; none when it can.
enum class LoginFormProblem { none, emptyField, invalidEmail, shortPassword };
/// `email` trimmed, `password` as typed.
LoginFormProblem checkLoginForm(const QString& email, const QString& password);

/// Why a registration form cannot be sent, checked in this order; none when it can. The e-mail
/// address gets no format check: the backend judges it.
enum class RegisterFormProblem {
  none,
  emptyField,
  blockedEmailDomain,
  passwordsDiffer,
  shortPassword
};
/// `name` and `email` trimmed, both passwords as typed.
RegisterFormProblem checkRegisterForm(const QString& name, const QString& email,
                                      const QString& password, const QString& repeatedPassword);

/// The sign-in page's text for a failed sign-in: the backend's 400 (by the message naming the
/// e-mail or the password), 401 and 429 answers, else the general error text.
QString loginErrorText(const AnyError& error, const Translations& t);

/// A message of an account page: its text and its kind.
struct FormMessage {
  QString text;
  NotificationType type;
};

/// The recovery page's message for a failed request: the backend's 404, 400 and 429 answers by
/// their own texts, other backend failures (a network failure included) by the general error
/// text, all as errors; any other failure by the general error text, plain.
FormMessage recoveryErrorMessage(const AnyError& error, const Translations& t);

}  // namespace velmorin
