#include "features/auth/presentation/login_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "features/auth/model/auth_form_checks.h"
#include "features/server/notifier/server_list.h"

#include <QPointer>
#include <QTimer>

namespace velmorin {

void LoginViewModel::setEmail(const QString& email) {
  if (email_ == email) return;
  email_ = email;
  Q_EMIT emailChanged();
}

void LoginViewModel::setPassword(const QString& password) {
  if (password_ == password) return;
  password_ = password;
  Q_EMIT passwordChanged();
}

void LoginViewModel::setPasswordVisible(bool visible) {
  if (passwordVisible_ == visible) return;
  passwordVisible_ = visible;
  Q_EMIT passwordVisibleChanged();
}

void LoginViewModel::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  Q_EMIT loadingChanged();
  redirectWhenSignedIn();
}

void LoginViewModel::bind() {
  watch(currentUserProvider, [this](const auto&) { redirectWhenSignedIn(); });
}

void LoginViewModel::redirectWhenSignedIn() {
  if (!isBound() || loading_) return;
  const auto user = read(currentUserProvider);
  if (user.isLoading() || user.hasError() || !user.hasValue() || !*user.valueOrNull()) return;
  QTimer::singleShot(0, this, [this] {
    if (!loading_) ProfileRoute().go(*read(routerProvider));
  });
}

void LoginViewModel::submit() {
  if (isBound() && !loading_) fireAndForget(handleLogin());
}

void LoginViewModel::openRegistration() {
  if (isBound() && !loading_) RegisterRoute().go(*read(routerProvider));
}

void LoginViewModel::openRecovery() {
  if (isBound()) fireAndForget(read(routerProvider)->push(ForgotPasswordRoute().location()));
}

QCoro::Task<> LoginViewModel::handleLogin() {
  QPointer<LoginViewModel> self(this);
  ProviderContainer* container = &this->container();
  const auto t = read(translationsProvider);
  const QString email = email_.trimmed();
  const QString password = password_;
  switch (checkLoginForm(email, password)) {
    case LoginFormProblem::emptyField:
      showToast(t->auth().login().fillAllFields(), NotificationType::info);
      co_return;
    case LoginFormProblem::invalidEmail:
      showToast(t->auth().login().invalidEmail(), NotificationType::warning);
      Q_EMIT emailFocusRequested();
      co_return;
    case LoginFormProblem::shortPassword:
      showToast(t->auth().login().passwordMin8(), NotificationType::warning);
      Q_EMIT passwordFocusRequested();
      co_return;
    case LoginFormProblem::none: break;
  }
  Q_EMIT focusReleaseRequested();
  setLoading(true);
  try {
    co_await container->notifier(currentUserProvider).login(email, password);
    container->invalidate(serverListProvider);
    co_await container->future(serverListProvider);
    if (self) {
      showToast(t->auth().login().successMsg(), NotificationType::success);
      ProfileRoute().go(*container->read(routerProvider));
    }
  } catch (...) {
    if (self) showToast(loginErrorText(AnyError::current(), *t), NotificationType::error);
  }
  if (self) setLoading(false);
}

}  // namespace velmorin
