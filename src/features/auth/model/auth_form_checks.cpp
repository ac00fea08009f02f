#include "features/auth/model/auth_form_checks.h"

#include "core/appwrite/appwrite_error_text.h"
#include "core/appwrite/appwrite_exception.h"
#include "core/localization/translations.h"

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
  if (password.size() < 8) return LoginFormProblem::shortPassword;
  return LoginFormProblem::none;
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
      case 401: return login.invalidCredentials();
      case 429: return login.tooManyRequests();
      default: break;
    }
  }
  return appwriteErrorText(error, t);
}

}  // namespace velmorin
