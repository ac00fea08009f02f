#include "features/support/notifier/support_unread_notifier.h"

#include "core/async/fire_and_forget.h"
#include "core/async/next_turn.h"
#include "core/auth/current_user.h"
#include "core/logger/logger.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/clock_provider.h"
#include "supportdesk/chatwoot_client.h"
#include "supportdesk/data/remote/service/chatwoot_http_client.h"
#include "supportdesk/help_desk_server.h"

#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace velmorin {

using supportdesk::ChatwootClient;
using supportdesk::ChatwootHttpClient;
using supportdesk::HelpDeskServer;

namespace {

QString textOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

std::optional<AppwriteUser> loadedUser(const AsyncValue<std::optional<AppwriteUser>>& state) {
  if (state.kind() != AsyncValue<std::optional<AppwriteUser>>::Kind::Data) return std::nullopt;
  return *state.valueOrNull();
}

int SupportUnreadNotifier::build() {
  Clock& clock = *ref().read(clockProvider);
  const HelpDeskServer server = ref().read(supportdesk::helpDeskServerProvider);
  http_ = std::make_shared<ChatwootHttpClient>(
      server.baseUrl, clock, ChatwootHttpClient::Interceptor{},
      ChatwootHttpClient::PhaseLimits{kRequestLimit, kRequestLimit});
  std::weak_ptr<SupportUnreadNotifier> weak = weak_from_this();
  const auto poll = [weak] {
    if (auto self = weak.lock()) fireAndForget(self->refresh());
  };
  poll_ = clock.periodic(kPollInterval, poll);
  ref().onDispose([weak] {
    if (auto self = weak.lock()) self->poll_.cancel();
  });
  // The first poll runs right after the current work.
  QTimer::singleShot(0, [poll] { poll(); });
  return 0;
}

QCoro::Task<std::optional<QByteArray>> SupportUnreadNotifier::fetchMessageList() {
  auto self = shared_from_this();
  const HelpDeskServer server = ref().read(supportdesk::helpDeskServerProvider);
  // Only a loaded user counts; while loading or after an error the anonymous identity is used.
  std::optional<QString> userId;
  if (const auto user = loadedUser(ref().read(currentUserProvider))) userId = user->id;
  auto reading =
      ChatwootClient::getPersistedConversationInfo(userId, server.baseUrl, server.inboxIdentifier);
  const auto stored = co_await reading;
  if (!stored) co_return std::nullopt;
  const QString path =
      QStringLiteral("/public/api/v1/inboxes/%1/contacts/%2/conversations/%3/messages")
          .arg(QString::fromLatin1(QUrl::toPercentEncoding(server.inboxIdentifier)),
               QString::fromLatin1(QUrl::toPercentEncoding(stored->contactSourceId)),
               QString::number(stored->conversationId));
  auto http = http_;
  auto sending = http->send(supportdesk::ChatwootHttpRequest{"GET", path, {}, {}});
  const supportdesk::ChatwootHttpResponse response = co_await sending;
  co_return response.body;
}

QCoro::Task<> SupportUnreadNotifier::refresh() {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    auto fetching = fetchMessageList();
    const std::optional<QByteArray> list = co_await fetching;
    if (!mounted()) co_return;
    if (!list) {
      setState(0);
      co_return;
    }
    auto loading = ref().container().future(sharedPreferencesProvider);
    const std::shared_ptr<PreferenceStore> prefs = co_await loading;
    const UnreadMessages found = readUnreadMessages(*list, prefs->getInt(kLastSeenKey).value_or(0));
    if (!prefs->containsKey(kLastSeenKey)) {
      // The first poll ever: what is there now counts as seen.
      co_await prefs->setInt(kLastSeenKey, found.highestId);
      if (mounted()) setState(0);
    } else if (mounted()) {
      setState(found.unread);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    Logger::app().debug(QStringLiteral("Support unread refresh failed: ") + textOf(failure));
}

QCoro::Task<> SupportUnreadNotifier::markAllRead(std::optional<qint64> seenUpTo) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    co_await nextTurn();
    if (!mounted()) co_return;
    setState(0);
    auto fetching = fetchMessageList();
    const std::optional<QByteArray> list = co_await fetching;
    if (!list) co_return;
    auto loading = ref().container().future(sharedPreferencesProvider);
    const std::shared_ptr<PreferenceStore> prefs = co_await loading;
    const qint64 before = prefs->getInt(kLastSeenKey).value_or(0);
    qint64 seen = readUnreadMessages(*list, before).highestId;
    // What came after the shown messages stays unread; what was read before stays read.
    if (seenUpTo) seen = std::max(before, std::min(seen, *seenUpTo));
    co_await prefs->setInt(kLastSeenKey, seen);
    if (mounted()) setState(readUnreadMessages(*list, seen).unread);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    Logger::app().debug(QStringLiteral("Support unread markAllRead failed: ") + textOf(failure));
}

}  // namespace velmorin
