#include "features/auth/presentation/login_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/platform/tv_device.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "features/auth/utils/auth_form_checks.h"
#include "features/server/notifier/server_list.h"

#include <QPointer>
#include <QTimer>

namespace velmorin {

void LoginViewModel::setLoading(bool loading) {
  if (this->loading() == loading) return;
  AuthFormViewModel::setLoading(loading);
  redirectWhenSignedIn();
}

void LoginViewModel::bind() {
  watch(currentUserProvider, [this](const auto&) { redirectWhenSignedIn(); });
  // False while the answer is pending or failed.
  watch(isTvDeviceProvider, [this](const AsyncValue<bool>& tv) {
    const bool tvMode = !tv.isLoading() && !tv.hasError() && tv.hasValue() && *tv.valueOrNull();
    if (tvMode_ == tvMode) return;
    tvMode_ = tvMode;
    Q_EMIT tvModeChanged();
  });
}

void LoginViewModel::redirectWhenSignedIn() {
  if (!isBound() || loading()) return;
  const auto user = read(currentUserProvider);
  if (user.isLoading() || user.hasError() || !user.hasValue() || !*user.valueOrNull()) return;
  QTimer::singleShot(0, this, [this] {
    if (!loading()) ProfileRoute().go(*read(routerProvider));
  });
}

void LoginViewModel::submit() {
  if (isBound() && !loading()) fireAndForget(handleLogin());
}

void LoginViewModel::openRegistration() {
  if (isBound() && !loading()) RegisterRoute().go(*read(routerProvider));
}

void LoginViewModel::openRecovery() {
  if (isBound()) fireAndForget(read(routerProvider)->push(ForgotPasswordRoute().location()));
}

QCoro::Task<> LoginViewModel::handleLogin() {
  QPointer<LoginViewModel> self(this);
  ProviderContainer* container = &this->container();
  const auto t = read(translationsProvider);
  const QString email = this->email().trimmed();
  const QString password = this->password();
  switch (checkLoginForm(email, password)) {
    case LoginFormProblem::emptyField:
      showMessage(t->auth().login().fillAllFields(), NotificationType::info);
      co_return;
    case LoginFormProblem::invalidEmail:
      showMessage(t->auth().login().invalidEmail(), NotificationType::warning);
      if (!tvMode_) Q_EMIT emailFocusRequested();
      co_return;
    case LoginFormProblem::shortPassword:
      showMessage(t->auth().login().passwordMin8(), NotificationType::warning);
      if (!tvMode_) Q_EMIT passwordFocusRequested();
      co_return;
    case LoginFormProblem::none:
      break;
  }
  if (!tvMode_) Q_EMIT focusReleaseRequested();
  setLoading(true);
  try {
    co_await container->notifier(currentUserProvider).login(email, password);
    // The signed-in user reloads the server list (CurrentUser); the page waits for that list.
    co_await container->future(serverListProvider);
    if (self) {
      showMessage(t->auth().login().successMsg(), NotificationType::success);
      ProfileRoute().go(*container->read(routerProvider));
    }
  } catch (...) {
    if (self) showMessage(loginErrorText(AnyError::current(), *t), NotificationType::error);
  }
  if (self) setLoading(false);
}

}  // namespace velmorin
