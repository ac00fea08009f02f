#include "features/auth/utils/auth_form_checks.h"

#include "core/appwrite/appwrite_error_text.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/localization/translations.h"
#include "features/auth/utils/blocked_email_domain.h"

#include <QRegularExpression>

namespace velmorin {

bool isValidEmail(const QString& email) {
  // Without Unicode properties "\w" is ASCII letters, digits and "_".
  static const QRegularExpression pattern(QStringLiteral("^[\\w.-]+@([\\w-]+\\.)+[\\w-]{2,4}$"));
  return pattern.match(email).hasMatch();
}

LoginFormProblem checkLoginForm(const QString& email, const QString& password) {
  if (email.isEmpty() || password.isEmpty()) return LoginFormProblem::emptyField;
  if (!isValidEmail(email)) return LoginFormProblem::invalidEmail;
  if (password.size() < kMinPasswordLength) return LoginFormProblem::shortPassword;
  return LoginFormProblem::none;
}

RegisterFormProblem checkRegisterForm(const QString& name, const QString& email,
                                      const QString& password, const QString& repeatedPassword) {
  if (name.isEmpty() || email.isEmpty() || password.isEmpty() || repeatedPassword.isEmpty())
    return RegisterFormProblem::emptyField;
  if (isBlockedEmailDomain(email)) return RegisterFormProblem::blockedEmailDomain;
  if (password != repeatedPassword) return RegisterFormProblem::passwordsDiffer;
  if (password.size() < kMinPasswordLength) return RegisterFormProblem::shortPassword;
  return RegisterFormProblem::none;
}

QString loginErrorText(const AnyError& error, const Translations& t) {
  const auto& login = t.auth().login();
  if (const auto* backend = error.as<AppwriteException>()) {
    const QString message = backend->message();
    switch (backend->code()) {
      case 400:
        if (message.contains(QLatin1String("email"))) return login.invalidEmail();
        if (message.contains(QLatin1String("password"))) return login.weakPassword();
        return login.invalidRequest();
      case 401:
        return login.invalidCredentials();
      case 429:
        return login.tooManyRequests();
      default:
        break;
    }
  }
  return appwriteErrorText(error, t);
}

FormMessage recoveryErrorMessage(const AnyError& error, const Translations& t) {
  const auto& recovery = t.auth().forgotPassword();
  const auto* backend = error.as<AppwriteException>();
  if (!backend) return {appwriteErrorText(error, t), NotificationType::info};
  switch (backend->code()) {
    case 404:
      return {recovery.userNotFound(), NotificationType::error};
    case 400:
      return {recovery.invalidEmail(), NotificationType::error};
    case 429:
      return {recovery.tooManyRequests(), NotificationType::error};
    default:
      return {appwriteErrorText(error, t), NotificationType::error};
  }
}

}  // namespace velmorin
