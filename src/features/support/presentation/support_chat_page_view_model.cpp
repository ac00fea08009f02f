#include "features/support/presentation/support_chat_page_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/async/next_turn.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/logger/logger.h"
#include "core/router/router_provider.h"
#include "core/state/clock_provider.h"
#include "features/support/notifier/support_unread_notifier.h"
#include "supportdesk/chatwoot_client.h"
#include "supportdesk/data/local/local_storage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace velmorin {

SupportChatPageViewModel::~SupportChatPageViewModel() {
  if (isBound()) markAllRead(shownUpTo_);
}

QString SupportChatPageViewModel::chatIdentity() const {
  return QStringLiteral("support-chat-%1|%2")
      .arg(resetCount_)
      .arg(user_.value(QStringLiteral("identifier")).toString());
}

void SupportChatPageViewModel::markAllRead(std::optional<qint64> seenUpTo) {
  fireAndForget(container().notifier(supportUnreadProvider).markAllRead(seenUpTo));
}

void SupportChatPageViewModel::noteShown(qint64 serverId) {
  // Nothing counts as seen once the page closes, whatever its chat still receives.
  if (!closing_) shownUpTo_ = std::max(shownUpTo_, serverId);
}

void SupportChatPageViewModel::bind() {
  watch(currentUserProvider, [this](const AsyncValue<std::optional<AppwriteUser>>& state) {
    QVariantMap user;
    if (const std::optional<AppwriteUser> loaded = loadedUser(state)) {
      user.insert(QStringLiteral("identifier"), loaded->id);
      if (!loaded->name.isEmpty()) user.insert(QStringLiteral("name"), loaded->name);
      if (!loaded->email.isEmpty()) user.insert(QStringLiteral("email"), loaded->email);
    }
    if (user == user_) return;
    user_ = user;
    Q_EMIT chatChanged();
  });
  markAllRead();
}

void SupportChatPageViewModel::close() {
  closing_ = true;
  if (isBound()) read(routerProvider)->pop();
}

namespace {

// The help desk answered nothing (no connection, no answer in time) or failed itself (5xx); a
// failure it answered with its own status (4xx) is the chat's to handle.
bool deskUnreachable(const QString& cause) {
  static const QRegularExpression status(QStringLiteral("\\bHTTP (\\d{3})\\b"));
  const QRegularExpressionMatch match = status.match(cause);
  return !match.hasMatch() || match.captured(1).toInt() >= 500;
}

}  // namespace

void SupportChatPageViewModel::handleChatError(const QString& type, const QString& cause) {
  Logger::app().warning(QStringLiteral("Support chat error [") + type + QStringLiteral("]: ") +
                        cause);
  if (!isBound()) return;
  if (deskUnreachable(cause)) {
    showToast(read(translationsProvider)->support().unavailable(), NotificationType::error);
    return;
  }
  if (!cause.contains(QLatin1String("404"))) return;
  const QDateTime now = read(clockProvider)->currentDateTime();
  if (lastAutomaticReset_ && lastAutomaticReset_->msecsTo(now) <= kAutomaticResetGapMs) return;
  lastAutomaticReset_ = now;
  fireAndForget(resetChat(read(translationsProvider)->support().conversationClosedRetry()));
}

QCoro::Task<> SupportChatPageViewModel::resetChat(std::optional<QString> toast) {
  if (resetting_) co_return;
  QPointer<SupportChatPageViewModel> self(this);
  resetting_ = true;
  std::optional<QString> failure;
  try {
    // The old chat goes first, so that its client stores nothing after the clear: the screen
    // leaves once the current event is done, and its deletion runs before the store is cleared.
    chatShown_ = false;
    Q_EMIT chatChanged();
    co_await nextTurn();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    supportdesk::LocalStorage::openDB();
    auto clearing = supportdesk::ChatwootClient::clearAllData();
    co_await clearing;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  if (failure) {
    Logger::app().warning(QStringLiteral("Support chat reset failed: ") + *failure);
  } else {
    ++resetCount_;
    if (toast) showToast(*toast, NotificationType::success, Millis(3000));
  }
  chatShown_ = true;
  Q_EMIT chatChanged();
  resetting_ = false;
}

}  // namespace velmorin
