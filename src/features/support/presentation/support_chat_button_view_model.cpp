#include "features/support/presentation/support_chat_button_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/clock_provider.h"
#include "features/support/notifier/support_chat_opener.h"
#include "features/support/notifier/support_unread_notifier.h"

#include <QPointer>

namespace velmorin {

void SupportChatButtonViewModel::bind() {
  watch(supportUnreadProvider, [this](int count) {
    if (count == unreadCount_) return;
    unreadCount_ = count;
    Q_EMIT unreadCountChanged();
  });
  fireAndForget(showHintOnce());
}

void SupportChatButtonViewModel::open() {
  if (isBound()) read(supportChatOpenerProvider)();
}

void SupportChatButtonViewModel::setHintActive(bool active) {
  if (hintActive_ == active) return;
  hintActive_ = active;
  Q_EMIT hintActiveChanged();
}

QCoro::Task<> SupportChatButtonViewModel::showHintOnce() {
  QPointer<SupportChatButtonViewModel> self(this);
  Clock* clock = read(clockProvider);
  auto loading = container().future(sharedPreferencesProvider);
  const std::shared_ptr<PreferenceStore> prefs = co_await loading;
  if (!self || prefs->getBool(kHintShownKey).value_or(false)) co_return;
  // Stored before it shows: quitting during the wait loses the hint rather than repeating it.
  co_await prefs->setBool(kHintShownKey, true);
  // The clock is the container's: gone with the view model, it may be gone too.
  if (!self) co_return;
  co_await clock->sleep(kHintDelay);
  if (!self) co_return;
  setHintActive(true);
  co_await clock->sleep(kHintDuration);
  if (!self) co_return;
  setHintActive(false);
}

}  // namespace velmorin
