#include "supportdesk/data/remote/service/chatwoot_client_api_interceptor.h"

#include "core/async/serial_queue.h"
#include "core/async/timeout.h"
#include "supportdesk/data/remote/chatwoot_client_exception.h"

namespace velmorin::supportdesk {

struct ChatwootClientApiInterceptor::State {
  QString inboxIdentifier;
  LocalStorage storage;
  std::shared_ptr<ChatwootClientAuthService> auth;
  Clock& clock;
  SerialQueue preparation;
};

ChatwootClientApiInterceptor::ChatwootClientApiInterceptor(
    QString inboxIdentifier, LocalStorage storage, std::shared_ptr<ChatwootClientAuthService> auth,
    Clock& clock)
    : s_(std::make_shared<State>(
          State{std::move(inboxIdentifier), std::move(storage), std::move(auth), clock, {}})) {}

namespace {

using Turn = std::shared_ptr<std::optional<SerialQueue::Lock>>;

// A failed creation fails the send; a refusal by the server goes on without its status (the
// send's text must not carry a "404" of the creation, which would read as a closed
// conversation), every other failure (a timeout, no connection) as it is.
[[noreturn]] void rethrowWithoutStatus(std::exception_ptr failure, const QString& refused) {
  try {
    std::rethrow_exception(failure);
  } catch (const ChatwootClientException& e) {
    if (e.statusCode())
      throw ChatwootClientException(refused + QStringLiteral(" (refused by the help desk)"),
                                    e.type());
    throw;
  }
}

// Waits for the preparation turn and hands it over through `slot`, unless the waiter gave up
// meanwhile: then the turn passes on at once.
QCoro::Task<> acquireTurn(std::shared_ptr<ChatwootClientApiInterceptor::State> s, Turn slot,
                          Completer<> gotTurn) {
  SerialQueue::Lock lock = co_await s->preparation.lock();
  if (gotTurn.isCompleted()) co_return;
  *slot = std::move(lock);
  gotTurn.complete();
}

QCoro::Task<ChatwootHttpRequest> prepare(std::shared_ptr<ChatwootClientApiInterceptor::State> s,
                                         ChatwootHttpRequest request) {
  Completer<> gotTurn;
  Turn slot = std::make_shared<std::optional<SerialQueue::Lock>>();
  auto acquiring = acquireTurn(s, slot, gotTurn);  // runs on by itself
  TimerHandle limit =
      s->clock.singleShot(ChatwootClientApiInterceptor::kLockTimeout, [gotTurn]() mutable {
        gotTurn.completeError(TimeoutError(ChatwootClientApiInterceptor::kLockTimeout));
      });
  co_await gotTurn.future();
  limit.cancel();
  SerialQueue::Lock turn = std::move(**slot);

  std::optional<ChatwootContact> contact = s->storage.contactDao().getContact();
  std::optional<ChatwootConversation> conversation = s->storage.conversationDao().getConversation();
  const bool isSend =
      request.method.toUpper() == "POST" && request.path.endsWith(QLatin1String("/messages"));

  if (!contact) {
    if (!isSend)
      throw ChatwootClientException(
          QStringLiteral("no persisted contact: contact and conversation are created lazily "
                         "when the first message is sent"),
          ChatwootClientExceptionType::GET_CONTACT_FAILED);
    const std::optional<ChatwootUser> user = s->storage.userDao().getUser();
    std::optional<ChatwootContact> created;
    std::exception_ptr failure;
    try {
      auto creating = s->auth->createNewContact(s->inboxIdentifier, user);
      created = co_await creating;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!created) rethrowWithoutStatus(failure, QStringLiteral("the contact could not be created"));
    s->storage.contactDao().saveContact(*created);
    contact = std::move(created);
  }
  if (!contact->sourceId)
    throw ChatwootClientException(QStringLiteral("the stored contact has no source id"),
                                  ChatwootClientExceptionType::GET_CONTACT_FAILED);

  if (!conversation && request.path.contains(QLatin1String(kConversationPlaceholder))) {
    if (!isSend)
      throw ChatwootClientException(
          QStringLiteral("no persisted conversation: conversation is created lazily when the "
                         "first message is sent"),
          ChatwootClientExceptionType::GET_CONVERSATION_FAILED);
    std::optional<ChatwootConversation> created;
    std::exception_ptr failure;
    try {
      auto creating = s->auth->createNewConversation(s->inboxIdentifier, *contact->sourceId);
      created = co_await creating;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!created)
      rethrowWithoutStatus(failure, QStringLiteral("the conversation could not be created"));
    s->storage.conversationDao().saveConversation(*created);
    conversation = std::move(created);
  }

  request.path.replace(QLatin1String(kInboxPlaceholder), pathSegment(s->inboxIdentifier));
  request.path.replace(QLatin1String(kContactPlaceholder), pathSegment(*contact->sourceId));
  if (conversation)
    request.path.replace(QLatin1String(kConversationPlaceholder),
                         QString::number(conversation->id));
  co_return request;
}

}  // namespace

QCoro::Task<ChatwootHttpRequest> ChatwootClientApiInterceptor::onRequest(
    ChatwootHttpRequest request) {
  return prepare(s_, std::move(request));
}

}  // namespace velmorin::supportdesk
