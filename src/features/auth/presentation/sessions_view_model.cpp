#include "features/auth/presentation/sessions_view_model.h"

#include "core/appwrite/appwrite_error_text.h"
#include "core/async/fire_and_forget.h"
#include "core/auth/device_sessions.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/state/clock_provider.h"
#include "features/auth/model/session_texts.h"
#include "features/auth/widget/account_confirmation.h"

#include <QPointer>
#include <QVariantMap>

namespace velmorin {

namespace {
constexpr Millis kMinimumSessionsLoadingTime{300};
}  // namespace

QString SessionsViewModel::status() const {
  if (showLoading()) return QStringLiteral("loading");
  if (!errorText_.isEmpty()) return QStringLiteral("error");
  return rows_.isEmpty() ? QStringLiteral("empty") : QStringLiteral("data");
}

int SessionsViewModel::count() const {
  return showLoading() || !hasList_ ? -1 : static_cast<int>(rows_.size());
}
QString SessionsViewModel::countText() const { return deviceCountText(std::max(0, count())); }
bool SessionsViewModel::limitReached() const { return deviceLimitReached(count()); }
double SessionsViewModel::barFill() const { return deviceBarFill(std::max(0, count())); }
bool SessionsViewModel::canLogoutAll() const {
  return !showLoading() && hasList_ && !rows_.isEmpty();
}

void SessionsViewModel::bind() {
  // Each opening reads the list afresh and shows the loading view for a moment at least.
  container().invalidate(userSessionsProvider);
  readyTimer_ = read(clockProvider)->singleShot(kMinimumSessionsLoadingTime, [this] {
    ready_ = true;
    Q_EMIT contentChanged();
  });
  watch(userSessionsProvider, [this](const AsyncValue<QList<AppwriteSession>>& v) { show(v); });
}

void SessionsViewModel::show(const AsyncValue<QList<AppwriteSession>>& v) {
  const auto t = read(translationsProvider);
  loading_ = v.isLoading();
  errorText_ = !loading_ && v.hasError() ? appwriteErrorText(*v.errorOrNull(), *t) : QString();
  const auto* list = v.valueOrNull();
  hasList_ = list != nullptr;
  rows_.clear();
  if (list) {
    const QDateTime now = read(clockProvider)->currentDateTime();
    for (const AppwriteSession& s : *list) {
      const SessionDeviceTexts texts = sessionDeviceTexts(s, t->account().unknownDevice());
      const QString country = s.countryName.isEmpty() ? QStringLiteral("...") : s.countryName;
      rows_ << QVariantMap{
          {QStringLiteral("id"), s.id},
          {QStringLiteral("device"), texts.device},
          {QStringLiteral("details"), texts.details},
          {QStringLiteral("place"), s.ip + QStringLiteral(" (") + country + u')'},
          {QStringLiteral("lastActivity"), sessionLastActivityText(s, now, *t).value_or(QString())},
          {QStringLiteral("current"), s.current},
          {QStringLiteral("glyph"), sessionOsGlyph(s.osName)}};
    }
  }
  Q_EMIT contentChanged();
}

void SessionsViewModel::retry() {
  if (isBound()) container().invalidate(userSessionsProvider);
}

void SessionsViewModel::revoke(const QString& sessionId) { fireAndForget(revokeTask(sessionId)); }
void SessionsViewModel::logoutAll() { fireAndForget(logoutAllTask()); }

QCoro::Task<> SessionsViewModel::revokeTask(QString sessionId) {
  QPointer<SessionsViewModel> self(this);
  if (!isBound()) co_return;
  ProviderContainer* container = &this->container();
  const auto t = read(translationsProvider);
  bool signedOut = false;
  std::optional<AnyError> failure;
  try {
    signedOut = co_await container->notifier(userSessionsProvider).revokeSession(sessionId);
  } catch (...) {
    failure = AnyError::current();
  }
  if (signedOut) {
    if (self) Q_EMIT closeRequested();
    co_return;
  }
  if (failure && self) showToast(appwriteErrorText(*failure, *t), NotificationType::error);
  if (self) container->invalidate(userSessionsProvider);
}

QCoro::Task<> SessionsViewModel::logoutAllTask() {
  QPointer<SessionsViewModel> self(this);
  ViewContext* context = viewContext();
  if (!isBound() || !context) co_return;
  ProviderContainer* container = &this->container();
  const auto t = read(translationsProvider);
  const AccountConfirmation question{t->account().logoutAllDevices(),
                                     t->account().logoutAllConfirm(), t->account().cancelUpper(),
                                     t->account().logoutUpper(), false};
  const bool yes = co_await question.ask(*context);
  if (!yes || !self) co_return;
  try {
    co_await container->notifier(userSessionsProvider).revokeAllSessions();
  } catch (...) {
    if (self) showToast(appwriteErrorText(AnyError::current(), *t), NotificationType::error);
    co_return;
  }
  if (self) Q_EMIT closeRequested();
}

}  // namespace velmorin
