#pragma once

#include "core/async/clock.h"
#include "core/async/subscription.h"
#include "supportdesk/data/chatwoot_callbacks.h"
#include "supportdesk/data/local/local_storage.h"

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace velmorin::supportdesk {

class ChatwootClientService;

/// The working core of one help-desk client: loads and sends, listens to the push channel, keeps
/// the presence updates going, stores what it receives and reports through the callbacks.
class ChatwootRepository {
 public:
  virtual ~ChatwootRepository() = default;
  virtual QCoro::Task<> initialize(std::optional<ChatwootUser> user) = 0;
  virtual void listenForEvents() = 0;
  virtual void getPersistedMessages() = 0;
  virtual QCoro::Task<> getMessages() = 0;
  virtual QCoro::Task<> sendMessage(ChatwootNewMessageRequest request) = 0;
  virtual QCoro::Task<> sendMessageWithAttachments(ChatwootNewMessageRequest request,
                                                   QStringList filePaths) = 0;
  virtual void sendAction() = 0;
  virtual void dispose() = 0;
};

/// Every coroutine catches its failures at its top: a ChatwootClientException goes to onError
/// (a send's with the echo id as data; a send or load whose answer has the wrong shape as one of
/// the call's type), anything else is logged on the "app" channel. After dispose() no callback
/// fires and no channel is opened; work under way completes quietly.
class ChatwootRepositoryImpl final : public ChatwootRepository,
                                     public std::enable_shared_from_this<ChatwootRepositoryImpl> {
 public:
  static constexpr Millis kPresenceInterval{30000};
  static constexpr Millis kPresenceResetDelay{40000};

  ChatwootRepositoryImpl(std::shared_ptr<ChatwootClientService> service, LocalStorage storage,
                         ChatwootCallbacks callbacks, Clock& clock = Clock::system());
  ~ChatwootRepositoryImpl() override;

  /// Stores the user, refreshes a stored contact and conversation from the server, then listens.
  QCoro::Task<> initialize(std::optional<ChatwootUser> user) override;
  /// Opens the channel for the stored contact's token; nothing without one.
  void listenForEvents() override;
  void getPersistedMessages() override;
  QCoro::Task<> getMessages() override;
  QCoro::Task<> sendMessage(ChatwootNewMessageRequest request) override;
  QCoro::Task<> sendMessageWithAttachments(ChatwootNewMessageRequest request,
                                           QStringList filePaths) override;
  /// Sends one presence frame with the stored contact's token.
  void sendAction() override;
  void dispose() override;

  bool isDisposed() const { return disposed_; }
  bool presenceUpdatesRunning() const { return presenceTimer_.isActive(); }
  bool presenceResetPending() const { return presenceResetTimer_.isActive(); }

 private:
  QCoro::Task<> send(ChatwootNewMessageRequest request, std::optional<QStringList> filePaths);
  /// Once the channel is subscribed again (or for the first time after the first send): reports
  /// as echoed the own messages delivered while it did not listen, and as created the messages
  /// the server's list holds that this instance has not stored yet.
  QCoro::Task<> catchUp();
  /// Stores a created message and reports it: received (the agent's) or sent (an own one).
  void reportCreated(const ChatwootMessage& message, const std::optional<QString>& echoId);
  void handleFrame(const QByteArray& frame);
  void startPresenceUpdates();
  void reportUnexpected(const QString& what, const std::exception& e) const;

  std::shared_ptr<ChatwootClientService> service_;
  LocalStorage storage_;
  ChatwootCallbacks callbacks_;
  Clock& clock_;
  std::vector<Subscription> subscriptions_;
  TimerHandle presenceTimer_;
  TimerHandle presenceResetTimer_;
  bool disposed_ = false;
  // The channel confirmed its subscription: from then on the server echoes every own message.
  bool subscribed_ = false;
  // Own messages delivered while the channel did not listen (the very first message opens it,
  // and a lost channel is away until it reopens): their echo went to nobody. Message id and
  // echo id.
  QList<std::pair<qint64, QString>> unechoed_;
  // The channel was lost since it last confirmed its subscription.
  bool missedPushes_ = false;
};

}  // namespace velmorin::supportdesk
