#include "features/auth/presentation/forgot_password_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/router/router_provider.h"
#include "features/auth/utils/auth_form_checks.h"

#include <QPointer>

namespace velmorin {

void ForgotPasswordViewModel::submit() {
  if (isBound() && !loading()) fireAndForget(handleRecovery());
}

void ForgotPasswordViewModel::goBack() {
  if (isBound() && !loading()) read(routerProvider)->pop();
}

QCoro::Task<> ForgotPasswordViewModel::handleRecovery() {
  QPointer<ForgotPasswordViewModel> self(this);
  ProviderContainer* container = &this->container();
  const auto t = read(translationsProvider);
  const auto& texts = t->auth().forgotPassword();
  const QString email = this->email().trimmed();
  if (email.isEmpty()) {
    showMessage(texts.enterEmail(), NotificationType::info);
    co_return;
  }
  if (!isValidEmail(email)) {
    showMessage(texts.invalidEmail(), NotificationType::warning);
    co_return;
  }
  setLoading(true);
  std::optional<AnyError> failure;
  try {
    co_await container->notifier(currentUserProvider).recoveryPassword(email);
  } catch (...) {
    failure = AnyError::current();
  }
  if (!self) co_return;
  if (failure) {
    const FormMessage message = recoveryErrorMessage(*failure, *t);
    showMessage(message.text, message.type);
  } else {
    showMessage(texts.successMsg(), NotificationType::success);
    container->read(routerProvider)->pop();
  }
  setLoading(false);
}

}  // namespace velmorin
