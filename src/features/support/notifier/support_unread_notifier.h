#pragma once

#include "core/appwrite/appwrite_account.h"
#include "core/async/clock.h"
#include "core/state/async_value.h"
#include "core/state/notifier.h"
#include "features/support/data/support_unread_messages.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmorin {

namespace supportdesk {
class ChatwootHttpClient;
}

/// The signed-in user when it is loaded; none while signed out, loading or after an error (the
/// support chat then uses the anonymous identity).
std::optional<AppwriteUser> loadedUser(const AsyncValue<std::optional<AppwriteUser>>& state);

/// Counts the help desk's replies the user has not seen yet (the support button's badge): polls
/// the stored conversation of the current identity every 60 s and once right after the start,
/// and remembers the highest message id seen in the preference
/// "support_chat_last_seen_message_id". Failures are logged (debug) and keep the count.
class SupportUnreadNotifier : public Notifier<int>,
                              public std::enable_shared_from_this<SupportUnreadNotifier> {
 public:
  static constexpr Millis kPollInterval{60000};
  static constexpr Millis kRequestLimit{10000};
  static inline const QString kLastSeenKey = QStringLiteral("support_chat_last_seen_message_id");

  int build() override;

  /// Polls once: the first poll ever only stores the highest id (nothing counts as unread).
  QCoro::Task<> refresh();
  /// After the current frame: the count becomes 0 and the highest id is stored as seen. With
  /// `seenUpTo` (the highest id a chat screen showed) only what the user saw is read: a reply
  /// that came after it still counts.
  QCoro::Task<> markAllRead(std::optional<qint64> seenUpTo = std::nullopt);

 private:
  /// The stored conversation's message list (a body readUnreadMessages reads), or none when
  /// nothing is stored.
  QCoro::Task<std::optional<QByteArray>> fetchMessageList();

  std::shared_ptr<supportdesk::ChatwootHttpClient> http_;
  TimerHandle poll_;
};

/// The unread counter, made by the support button's first display and kept for the whole run.
inline const auto supportUnreadProvider =
    NotifierProvider<SupportUnreadNotifier>("supportUnreadProvider");

}  // namespace velmorin
