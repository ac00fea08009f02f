#include "features/auth/presentation/account_edit_view_model.h"

#include "core/appwrite/appwrite_error_text.h"
#include "core/async/fire_and_forget.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "features/auth/utils/blocked_email_domain.h"

#include <QPointer>

namespace velmorin {

namespace {
constexpr Millis kEmailChangedDuration{8000};
}  // namespace

void AccountEditViewModel::bind() {
  watch(currentUserProvider, [this](const AsyncValue<std::optional<AppwriteUser>>& user) {
    const auto* value = user.valueOrNull();
    const QString name = value && *value ? (*value)->name : QString();
    if (name == currentName_) return;
    currentName_ = name;
    Q_EMIT currentNameChanged();
  });
}

void AccountEditViewModel::saveName(const QString& name) {
  fireAndForget(runSaveName(name.trimmed()));
}

void AccountEditViewModel::changePassword(const QString& currentPassword,
                                          const QString& newPassword) {
  fireAndForget(runChangePassword(currentPassword, newPassword));
}

void AccountEditViewModel::changeEmail(const QString& email, const QString& password) {
  if (busy_) return;
  fireAndForget(runChangeEmail(email.trimmed(), password));
}

void AccountEditViewModel::showError(const AnyError& error) {
  showToast(appwriteErrorText(error, *read(translationsProvider)), NotificationType::error);
}

void AccountEditViewModel::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged();
}

QCoro::Task<> AccountEditViewModel::runSaveName(QString name) {
  QPointer<AccountEditViewModel> self(this);
  if (!isBound()) co_return;
  ProviderContainer& c = container();
  co_await c.notifier(currentUserProvider).updateName(name);
  if (!self) co_return;
  // The change keeps its failure in the user's state; it is shown, not dropped.
  const auto state = c.read(currentUserProvider);
  if (const AnyError* error = state.errorOrNull()) {
    showError(*error);
    co_return;
  }
  Q_EMIT closeRequested();
}

QCoro::Task<> AccountEditViewModel::runChangePassword(QString currentPassword,
                                                      QString newPassword) {
  QPointer<AccountEditViewModel> self(this);
  if (!isBound()) co_return;
  ProviderContainer& c = container();
  std::optional<AnyError> failure;
  try {
    co_await c.notifier(currentUserProvider).updatePassword(newPassword, currentPassword);
  } catch (...) {
    failure = AnyError::current();
  }
  if (!self) co_return;
  if (failure)
    showError(*failure);
  else
    Q_EMIT closeRequested();
}

QCoro::Task<> AccountEditViewModel::runChangeEmail(QString email, QString password) {
  QPointer<AccountEditViewModel> self(this);
  if (!isBound()) co_return;
  if (isBlockedEmailDomain(email)) {
    showToast(read(translationsProvider)->auth().blockedEmailDomain(), NotificationType::error);
    co_return;
  }
  ProviderContainer& c = container();
  setBusy(true);
  std::optional<AnyError> failure;
  try {
    auto& user = c.notifier(currentUserProvider);
    co_await user.updateEmail(email, password);
    co_await user.sendVerificationEmail();
  } catch (...) {
    failure = AnyError::current();
  }
  if (!self) co_return;
  setBusy(false);
  if (failure) {
    showError(*failure);
    co_return;
  }
  Q_EMIT closeRequested();
  showToast(read(translationsProvider)->account().emailChangedMsg(), NotificationType::success,
            kEmailChangedDuration);
}

}  // namespace velmorin
