#pragma once

#include "core/model/failure.h"

#include <QString>

namespace velmorin {

class Translations;

/// The accepted e-mail form: letters, digits, "_", "-" and "." before the "@", then labels of
/// letters, digits, "_" and "-" each followed by ".", and a last label of 2 to 4 of them
/// (ASCII only, the whole text).
bool isValidEmail(const QString& email);

/// Why a sign-in form cannot be sent, checked in this order; none when it can.
enum class LoginFormProblem { none, emptyField, invalidEmail, shortPassword };
/// `email` trimmed, `password` as typed.
LoginFormProblem checkLoginForm(const QString& email, const QString& password);

/// The sign-in page's text for a failed sign-in: the backend's 400 (by the message naming the
/// e-mail or the password), 401 and 429 answers, else the general error text.
QString loginErrorText(const AnyError& error, const Translations& t);

}  // namespace velmorin
