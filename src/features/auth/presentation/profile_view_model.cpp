#include "features/auth/presentation/profile_view_model.h"

#include "core/appwrite/appwrite_error_text.h"
#include "core/async/fire_and_forget.h"
#include "core/auth/current_user.h"
#include "core/auth/device_sessions.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/router/router_provider.h"
#include "core/router/routes.h"
#include "core/state/clock_provider.h"
#include "features/auth/model/session_texts.h"
#include "features/auth/widget/account_confirmation.h"
#include "features/subscription/notifier/user_subscription.h"

#include <QPointer>
#include <QTimer>

namespace velmorin {

QString ProfileViewModel::formatDate(const QString& text) {
  const auto time = parseIsoTime(text);
  if (!time) return text;
  const QDate d = time->timeSpec() == Qt::LocalTime ? time->date() : time->toUTC().date();
  return QStringLiteral("%1.%2.%3")
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.year());
}

QString ProfileViewModel::sessionCountText() const {
  return deviceCountText(std::max(0, sessionCount_));
}
bool ProfileViewModel::sessionLimitReached() const { return deviceLimitReached(sessionCount_); }

void ProfileViewModel::bind() {
  watch(currentUserProvider,
        [this](const AsyncValue<std::optional<AppwriteUser>>& v) { showUser(v); });
  watch(userSubscriptionProvider,
        [this](const AsyncValue<std::optional<SubscriptionRecord>>& v) { showSubscription(v); });
  watch(userSessionsProvider, [this](const AsyncValue<QList<AppwriteSession>>& v) {
    const auto* list = v.valueOrNull();
    const int count = list ? static_cast<int>(list->size()) : -1;
    if (count == sessionCount_) return;
    sessionCount_ = count;
    Q_EMIT sessionsChanged();
  });
  // Watched only so that the plans are loaded while the page is shown.
  watch(availablePlansProvider, [](const AsyncValue<QList<Plan>>&) {});
}

void ProfileViewModel::showUser(const AsyncValue<std::optional<AppwriteUser>>& v) {
  const auto* value = v.valueOrNull();
  if (value && *value) {
    user_ = **value;
    name_ = user_->name.isEmpty() ? read(translationsProvider)->account().userPlaceholder()
                                  : user_->name;
  } else {
    user_.reset();
    name_.clear();
    if (!v.isLoading()) leaveForLogin();
  }
  Q_EMIT userChanged();
}

void ProfileViewModel::leaveForLogin() {
  if (loginScheduled_) return;
  loginScheduled_ = true;
  // After the current frame, and only while the page is still shown and nobody came back.
  QTimer::singleShot(0, this, [this] {
    loginScheduled_ = false;
    if (isBound() && !user_ && !leaving_) LoginRoute().go(*read(routerProvider));
  });
}

void ProfileViewModel::showSubscription(const AsyncValue<std::optional<SubscriptionRecord>>& v) {
  if (v.isLoading()) {
    // The page's own reload keeps the content; a re-read elsewhere or a new user shows the ring.
    if (ownReload_ && !v.isReloading() && subscriptionState_ != QLatin1String("loading")) return;
    subscriptionState_ = QStringLiteral("loading");
    Q_EMIT subscriptionChanged();
    return;
  }
  ownReload_ = false;
  const auto t = read(translationsProvider);
  const auto& a = t->account();
  if (const AnyError* error = v.errorOrNull()) {
    subscriptionState_ = QStringLiteral("error");
    subscriptionError_ = appwriteErrorText(*error, *t);
  } else if (!*v.valueOrNull()) {
    subscriptionState_ = QStringLiteral("none");
    planText_ = a.subscriptionNotFound();
    primaryButtonText_ = a.choosePlan();
  } else {
    const SubscriptionRecord& s = **v.valueOrNull();
    const std::optional<QString> end =
        s.endDate ? std::optional(formatDate(s.endDate->toString(Qt::ISODateWithMs)))
                  : std::nullopt;
    freePlan_ = s.isFree();
    if (!s.isActive(read(clockProvider)->currentDateTime()) && !s.isFree()) {
      subscriptionState_ = QStringLiteral("expired");
      // Without an end date the text says only that it expired.
      planText_ = QString(a.subscriptionExpired())
                      .replace(QStringLiteral("{date}"), end.value_or(QString()))
                      .trimmed();
      primaryButtonText_ = a.resumeAccess();
    } else {
      subscriptionState_ = QStringLiteral("current");
      planText_ = s.isFree() ? a.planFree() : a.planPremium();
      // An active plan without an end date does not end.
      validUntil_ = s.isFree() || !end ? a.lifetimeValue() : *end;
      primaryButtonText_ = s.isFree() ? a.upgradeToPremium() : a.renewPremium();
    }
  }
  Q_EMIT subscriptionChanged();
}

void ProfileViewModel::setRefreshBusy(bool busy) {
  refreshBusy_ = busy;
  Q_EMIT refreshBusyChanged();
}

void ProfileViewModel::sendVerificationEmail() { fireAndForget(sendVerificationTask()); }
void ProfileViewModel::refreshSubscription() {
  if (!refreshBusy_) fireAndForget(refreshTask());
}
void ProfileViewModel::retrySubscription() {
  if (!isBound()) return;
  ownReload_ = true;
  container().invalidate(userSubscriptionProvider);
}
void ProfileViewModel::logout() { fireAndForget(logoutTask()); }
void ProfileViewModel::deleteAccount() { fireAndForget(deleteAccountTask()); }

QCoro::Task<> ProfileViewModel::sendVerificationTask() {
  QPointer<ProfileViewModel> self(this);
  if (!isBound()) co_return;
  ProviderContainer* container = &this->container();
  const auto t = read(translationsProvider);
  try {
    co_await container->notifier(currentUserProvider).sendVerificationEmail();
  } catch (...) {
    if (self) showToast(appwriteErrorText(AnyError::current(), *t), NotificationType::error);
    co_return;
  }
  if (self) showToast(t->account().emailSent(), NotificationType::success);
}

QCoro::Task<> ProfileViewModel::refreshTask() {
  QPointer<ProfileViewModel> self(this);
  if (!isBound() || refreshBusy_) co_return;
  ProviderContainer* container = &this->container();
  setRefreshBusy(true);
  ownReload_ = true;
  container->invalidate(userSubscriptionProvider);
  try {
    co_await container->future(userSubscriptionProvider);
  } catch (...) {
    // The area shows the error with "Retry".
  }
  if (self) setRefreshBusy(false);
}

QCoro::Task<> ProfileViewModel::logoutTask() {
  QPointer<ProfileViewModel> self(this);
  ViewContext* context = viewContext();
  if (!isBound() || !context) co_return;
  ProviderContainer* container = &this->container();
  const auto t = read(translationsProvider);
  const AccountConfirmation question{t->account().logout(), t->account().logoutConfirm(),
                                     t->account().cancel(), t->account().logoutBtn(), false};
  const bool yes = co_await question.ask(*context);
  if (!yes || !self) co_return;
  leaving_ = true;
  co_await container->notifier(currentUserProvider).logout();
  if (self) HomeRoute().go(*container->read(routerProvider));
}

QCoro::Task<> ProfileViewModel::deleteAccountTask() {
  QPointer<ProfileViewModel> self(this);
  ViewContext* context = viewContext();
  if (!isBound() || !context) co_return;
  ProviderContainer* container = &this->container();
  const auto t = read(translationsProvider);
  const AccountConfirmation question{t->account().deleteAccountConfirmTitle(),
                                     t->account().deleteAccountConfirmMsg(), t->account().cancel(),
                                     t->account().deleteAccountBtn(), true};
  const bool yes = co_await question.ask(*context);
  if (!yes || !self) co_return;
  leaving_ = true;
  co_await container->notifier(currentUserProvider).deleteAccount();
  if (!self) co_return;
  const auto state = container->read(currentUserProvider);
  if (const AnyError* error = state.errorOrNull()) {
    leaving_ = false;
    showToast(QString(t->account().deleteAccountError())
                  .replace(QStringLiteral("{error}"), appwriteErrorText(*error, *t)),
              NotificationType::error);
    if (!user_) leaveForLogin();
    co_return;
  }
  showToast(t->account().deleteAccountDone(), NotificationType::success);
  HomeRoute().go(*container->read(routerProvider));
}

}  // namespace velmorin
