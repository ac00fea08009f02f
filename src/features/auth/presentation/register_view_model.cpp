#include "features/auth/presentation/register_view_model.h"

#include "core/appwrite/appwrite_error_text.h"
#include "core/async/fire_and_forget.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "core/state/clock_provider.h"
#include "features/auth/utils/auth_form_checks.h"

#include <QPointer>

namespace velmorin {

namespace {
constexpr Millis kSuccessMessageDuration{8000};
constexpr Millis kDelayBeforeProfile{2000};
}  // namespace

void RegisterViewModel::setName(const QString& name) {
  if (name_ == name) return;
  name_ = name;
  Q_EMIT nameChanged();
}

void RegisterViewModel::setRepeatPassword(const QString& password) {
  if (repeatPassword_ == password) return;
  repeatPassword_ = password;
  Q_EMIT repeatPasswordChanged();
}

void RegisterViewModel::setRepeatPasswordVisible(bool visible) {
  if (repeatPasswordVisible_ == visible) return;
  repeatPasswordVisible_ = visible;
  Q_EMIT repeatPasswordVisibleChanged();
}

void RegisterViewModel::submit() {
  if (isBound() && !loading()) fireAndForget(handleRegister());
}

void RegisterViewModel::clearAllFields() {
  setName({});
  setEmail({});
  setPassword({});
  setRepeatPassword({});
}

void RegisterViewModel::openLogin() {
  if (isBound() && !loading()) LoginRoute().go(*read(routerProvider));
}

QCoro::Task<> RegisterViewModel::handleRegister() {
  QPointer<RegisterViewModel> self(this);
  ProviderContainer* container = &this->container();
  const auto t = read(translationsProvider);
  const auto& texts = t->auth().register_();
  const QString name = name_.trimmed();
  const QString email = this->email().trimmed();
  const QString password = this->password();
  switch (checkRegisterForm(name, email, password, repeatPassword_)) {
    case RegisterFormProblem::emptyField:
      showMessage(texts.fillAllFields(), NotificationType::info);
      co_return;
    case RegisterFormProblem::blockedEmailDomain:
      showMessage(t->auth().blockedEmailDomain(), NotificationType::error);
      co_return;
    case RegisterFormProblem::passwordsDiffer:
      showMessage(texts.passwordsNotMatch(), NotificationType::info);
      co_return;
    case RegisterFormProblem::shortPassword:
      showMessage(texts.passwordMin8(), NotificationType::info);
      co_return;
    case RegisterFormProblem::none:
      break;
  }
  setLoading(true);
  std::optional<AnyError> failure;
  try {
    co_await container->notifier(currentUserProvider).registerUser(email, password, name);
  } catch (...) {
    failure = AnyError::current();
  }
  if (!self) co_return;
  if (failure) {
    showMessage(appwriteErrorText(*failure, *t), NotificationType::error);
    setLoading(false);
    co_return;
  }
  // The form stays disabled until the page is left.
  showMessage(texts.successMsg() + QLatin1Char('\n') + texts.checkInboxMsg(),
              NotificationType::success, kSuccessMessageDuration);
  co_await container->read(clockProvider)->sleep(kDelayBeforeProfile);
  if (self) ProfileRoute().go(*container->read(routerProvider));
}

}  // namespace velmorin
