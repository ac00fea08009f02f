#include "supportdesk/data/chatwoot_repository.h"

#include "core/async/fire_and_forget.h"
#include "core/logger/logger.h"
#include "supportdesk/data/remote/responses/chatwoot_event.h"
#include "supportdesk/data/remote/service/chatwoot_client_service.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <utility>

namespace velmorin::supportdesk {

namespace {

// Runs a store write whose failure must not stop what comes next (the record is written again
// with the next copy from the server).
template <typename F>
void storeQuietly(const char* what, F write) {
  try {
    write();
  } catch (const std::exception& e) {
    Logger::app().warning(QStringLiteral("Support chat could not store the %1: %2")
                              .arg(QLatin1String(what), QString::fromUtf8(e.what())));
  }
}

// Calls a callback through a copy: the callback may dispose the repository, which replaces the
// callbacks while this one runs.
template <typename F, typename... A>
void fire(const F& callback, const A&... args) {
  if (F copy = callback) copy(args...);
}

}  // namespace

ChatwootRepositoryImpl::ChatwootRepositoryImpl(std::shared_ptr<ChatwootClientService> service,
                                               LocalStorage storage, ChatwootCallbacks callbacks,
                                               Clock& clock)
    : service_(std::move(service)),
      storage_(std::move(storage)),
      callbacks_(std::move(callbacks)),
      clock_(clock) {}

ChatwootRepositoryImpl::~ChatwootRepositoryImpl() = default;

void ChatwootRepositoryImpl::reportUnexpected(const QString& what, const std::exception& e) const {
  Logger::app().warning(
      QStringLiteral("Support chat %1 failed: %2").arg(what, QString::fromUtf8(e.what())));
}

QCoro::Task<> ChatwootRepositoryImpl::initialize(std::optional<ChatwootUser> user) {
  auto self = shared_from_this();
  bool listen = true;
  try {
    if (user) storage_.userDao().saveUser(*user);
    if (storage_.contactDao().getContact()) {
      auto gettingContact = service_->getContact();
      const ChatwootContact contact = co_await gettingContact;
      storeQuietly("contact", [&] { storage_.contactDao().saveContact(contact); });
      if (const auto stored = storage_.conversationDao().getConversation()) {
        auto gettingConversations = service_->getConversations();
        const QList<ChatwootConversation> list = co_await gettingConversations;
        ChatwootConversation fresh = *stored;
        for (const ChatwootConversation& c : list)
          if (c.id == stored->id) fresh = c;
        storeQuietly("conversation", [&] { storage_.conversationDao().saveConversation(fresh); });
      }
    }
  } catch (const ChatwootClientException& e) {
    fire(callbacks_.onError, e);
  } catch (const std::exception& e) {
    reportUnexpected(QStringLiteral("initialisation"), e);
    listen = false;
  }
  if (listen) listenForEvents();
}

void ChatwootRepositoryImpl::listenForEvents() {
  // One subscription per repository: the first send and the initialisation may both get here.
  if (disposed_ || !subscriptions_.empty()) return;
  std::optional<ChatwootContact> contact;
  try {
    contact = storage_.contactDao().getContact();
  } catch (const std::exception& e) {
    reportUnexpected(QStringLiteral("opening the push channel"), e);
    return;
  }
  if (!contact || !contact->pubsubToken) return;
  service_->startWebSocketConnection(contact->pubsubToken);
  std::weak_ptr<ChatwootRepositoryImpl> weak = weak_from_this();
  subscriptions_.push_back(service_->incomingFrames().listen([weak](const QByteArray& frame) {
    if (auto self = weak.lock()) self->handleFrame(frame);
  }));
  // While the channel is away the server's pushes reach nobody: what they carried is fetched
  // once it is subscribed again.
  subscriptions_.push_back(service_->channelLost().listen([weak](int) {
    if (auto self = weak.lock()) {
      self->subscribed_ = false;
      self->missedPushes_ = true;
      self->presenceTimer_.cancel();
    }
  }));
}

void ChatwootRepositoryImpl::getPersistedMessages() {
  QList<ChatwootMessage> messages;
  try {
    messages = storage_.messagesDao().getMessages();
  } catch (const std::exception& e) {
    reportUnexpected(QStringLiteral("reading the stored messages"), e);
    return;
  }
  if (!messages.isEmpty()) fire(callbacks_.onStoredMessagesLoaded, messages);
}

QCoro::Task<> ChatwootRepositoryImpl::getMessages() {
  auto self = shared_from_this();
  try {
    if (!storage_.conversationDao().getConversation()) {
      fire(callbacks_.onMessagesLoaded, QList<ChatwootMessage>());
      co_return;
    }
    auto loading = service_->getAllMessages();
    const QList<ChatwootMessage> messages = co_await loading;
    storeQuietly("messages", [&] { storage_.messagesDao().saveAllMessages(messages); });
    fire(callbacks_.onMessagesLoaded, messages);
  } catch (const ChatwootClientException& e) {
    fire(callbacks_.onError, e);
  } catch (const ChatwootTypeError& e) {
    fire(callbacks_.onError,
         ChatwootClientException(QString::fromUtf8(e.what()),
                                 ChatwootClientExceptionType::GET_MESSAGES_FAILED));
  } catch (const std::exception& e) {
    reportUnexpected(QStringLiteral("loading the messages"), e);
  }
}

QCoro::Task<> ChatwootRepositoryImpl::sendMessage(ChatwootNewMessageRequest request) {
  return send(std::move(request), std::nullopt);
}

QCoro::Task<> ChatwootRepositoryImpl::sendMessageWithAttachments(ChatwootNewMessageRequest request,
                                                                 QStringList filePaths) {
  return send(std::move(request), std::move(filePaths));
}

QCoro::Task<> ChatwootRepositoryImpl::send(ChatwootNewMessageRequest request,
                                           std::optional<QStringList> filePaths) {
  auto self = shared_from_this();
  std::optional<ChatwootClientException> failure;
  try {
    auto sending = filePaths ? service_->createMessageWithAttachments(request, *filePaths)
                             : service_->createMessage(request);
    const ChatwootMessage message = co_await sending;
    storeQuietly("message", [&] { storage_.messagesDao().saveMessage(message); });
    fire(callbacks_.onMessageDelivered, message, request.echoId);
    if (!subscribed_) unechoed_.append({message.id, request.echoId});
    // After the very first message the contact exists: the channel can open now.
    if (!service_->hasOpenedChannel()) listenForEvents();
  } catch (const ChatwootClientException& e) {
    failure.emplace(e.cause(), e.type(), e.statusCode(), request.echoId);
  } catch (const std::exception& e) {
    // An answer of the wrong shape (or any other failure) leaves the message unsent: the screen
    // must be able to mark it failed and offer the retry.
    failure.emplace(QString::fromUtf8(e.what()), ChatwootClientExceptionType::SEND_MESSAGE_FAILED,
                    std::nullopt, request.echoId);
  }
  if (failure) fire(callbacks_.onError, *failure);
}

QCoro::Task<> ChatwootRepositoryImpl::catchUp() {
  auto self = shared_from_this();
  const auto waiting = std::exchange(unechoed_, {});
  try {
    QSet<qint64> known;
    for (const ChatwootMessage& m : storage_.messagesDao().getMessages()) known.insert(m.id);
    auto loading = service_->getAllMessages();
    QList<ChatwootMessage> messages = co_await loading;
    // Oldest first, as the pushes would have come.
    std::stable_sort(
        messages.begin(), messages.end(),
        [](const ChatwootMessage& a, const ChatwootMessage& b) { return a.id < b.id; });
    for (const ChatwootMessage& m : std::as_const(messages)) {
      if (disposed_) break;
      const auto sent = std::find_if(waiting.begin(), waiting.end(),
                                     [&m](const auto& w) { return w.first == m.id; });
      if (sent != waiting.end())
        reportCreated(m, sent->second);
      else if (!known.contains(m.id))
        reportCreated(m, std::nullopt);
    }
  } catch (const std::exception& e) {
    // What was delivered stays delivered; the next push shows the rest.
    reportUnexpected(QStringLiteral("fetching the missed messages"), e);
  }
}

void ChatwootRepositoryImpl::reportCreated(const ChatwootMessage& message,
                                           const std::optional<QString>& echoId) {
  storeQuietly("message", [&] { storage_.messagesDao().saveMessage(message); });
  if (message.isFromAgent()) return fire(callbacks_.onMessageReceived, message);
  fire(callbacks_.onMessageSent, message, echoId.value_or(QString::number(message.id)));
}

void ChatwootRepositoryImpl::sendAction() {
  std::optional<ChatwootContact> contact;
  try {
    contact = storage_.contactDao().getContact();
  } catch (const std::exception& e) {
    reportUnexpected(QStringLiteral("presence update"), e);
    return;
  }
  service_->sendAction(contact ? contact->pubsubToken.value_or(QString()) : QString(),
                       ChatwootActionType::update_presence);
}

void ChatwootRepositoryImpl::startPresenceUpdates() {
  presenceTimer_.cancel();
  sendAction();
  std::weak_ptr<ChatwootRepositoryImpl> weak = weak_from_this();
  presenceTimer_ = clock_.periodic(kPresenceInterval, [weak] {
    if (auto self = weak.lock()) self->sendAction();
  });
}

void ChatwootRepositoryImpl::handleFrame(const QByteArray& frame) {
  if (disposed_) return;
  try {
    const ChatwootEvent event = readChatwootEvent(frame);
    if (event.type == ChatwootEventType::welcome) return fire(callbacks_.onWelcome);
    if (event.type == ChatwootEventType::ping) return fire(callbacks_.onPing);
    if (event.type == ChatwootEventType::confirm_subscription) {
      subscribed_ = true;
      const bool missed = std::exchange(missedPushes_, false) || !unechoed_.isEmpty();
      startPresenceUpdates();
      fire(callbacks_.onSubscriptionConfirmed);
      if (missed && !disposed_) fireAndForget(catchUp());
      return;
    }
    if (!event.message || !event.message->event) return;
    const auto data = [&event]() -> const ChatwootEventMessageData& {
      if (!event.message->data) throw ChatwootTypeError("the event has no data");
      return *event.message->data;
    };
    switch (*event.message->event) {
      case ChatwootEventMessageType::message_created:
        return reportCreated(data().getMessage(), data().echoId);
      case ChatwootEventMessageType::message_updated: {
        const ChatwootMessage message = data().getMessage();
        storeQuietly("message", [&] { storage_.messagesDao().saveMessage(message); });
        return fire(callbacks_.onMessageUpdated, message);
      }
      case ChatwootEventMessageType::conversation_typing_on:
        return fire(callbacks_.onTypingStarted);
      case ChatwootEventMessageType::conversation_typing_off:
        return fire(callbacks_.onTypingStopped);
      case ChatwootEventMessageType::conversation_status_changed: {
        const auto stored = storage_.conversationDao().getConversation();
        if (data().status != QLatin1String("resolved") || data().id != (stored ? stored->id : 0))
          return;
        storeQuietly("resolved conversation", [&] {
          storage_.conversationDao().deleteConversation();
          storage_.messagesDao().clear();
        });
        return fire(callbacks_.onConversationResolved);
      }
      case ChatwootEventMessageType::presence_update: {
        const QJsonObject users = data().users.toObject();
        for (auto it = users.begin(); it != users.end(); ++it) {
          if (it.value() != QLatin1String("online")) continue;
          // Nothing depends on the agent's presence yet: the timer only marks the window.
          presenceResetTimer_ = clock_.singleShot(kPresenceResetDelay, [] {});
          return;
        }
        return;
      }
    }
  } catch (const std::exception& e) {
    // One bad frame: later frames are handled as usual.
    Logger::app().debug(QStringLiteral("Support chat dropped a push frame: ") +
                        QString::fromUtf8(e.what()));
  }
}

void ChatwootRepositoryImpl::dispose() {
  disposed_ = true;
  storage_.dispose();
  callbacks_ = ChatwootCallbacks();
  presenceResetTimer_.cancel();
  presenceTimer_.cancel();
  for (Subscription& s : subscriptions_) s.cancel();
  subscriptions_.clear();
}

}  // namespace velmorin::supportdesk
