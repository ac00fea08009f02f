#pragma once

#include "core/async/clock.h"
#include "core/async/stream.h"
#include "supportdesk/data/local/entity/chatwoot_entities.h"
#include "supportdesk/data/local/local_storage.h"

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>

#include <memory>

namespace velmorin::supportdesk {

enum class ChatwootActionType { update_presence };

/// The help desk's public client API for one client instance: REST calls through the
/// interceptor (contact and conversation created with the first message) and the push channel.
/// Failures: ChatwootClientException of the call's type; an answer of the wrong shape:
/// ChatwootTypeError. UI thread only.
class ChatwootClientService {
 public:
  ChatwootClientService(QString baseUrl, QString inboxIdentifier, LocalStorage storage,
                        Clock& clock = Clock::system());
  ~ChatwootClientService();
  ChatwootClientService(const ChatwootClientService&) = delete;
  ChatwootClientService& operator=(const ChatwootClientService&) = delete;

  QCoro::Task<ChatwootContact> getContact();
  QCoro::Task<QList<ChatwootConversation>> getConversations();
  QCoro::Task<QList<ChatwootMessage>> getAllMessages();
  QCoro::Task<ChatwootMessage> createMessage(ChatwootNewMessageRequest request);
  /// Multipart: "content", "echo_id", then one "attachments[]" part per file, in order.
  QCoro::Task<ChatwootMessage> createMessageWithAttachments(ChatwootNewMessageRequest request,
                                                            QStringList filePaths);

  /// Pauses before the channel opens again after it closed: 1 s after the first loss, doubling
  /// with each open that failed in a row, at most 30 s.
  static constexpr Millis kFirstReopenDelay{1000};
  static constexpr Millis kLongestReopenDelay{30000};
  static Millis reopenDelay(int failedOpens);

  /// Opens the push channel (the base URL's scheme http → ws, https → wss, path "/cable") and
  /// subscribes each time it is open. A channel that closes or cannot open, other than through
  /// closeWebSocket(), opens again after reopenDelay (on the clock); a successful open resets
  /// the pauses.
  void startWebSocketConnection(std::optional<QString> pubsubToken);
  /// Whether startWebSocketConnection was ever called.
  bool hasOpenedChannel() const;
  /// Sends the presence frame while the channel is open; nothing otherwise.
  void sendAction(std::optional<QString> pubsubToken, ChatwootActionType action);
  /// The channel's incoming text frames.
  Stream<QByteArray> incomingFrames() const;
  /// One event each time the channel closed or failed to open and a reopen is scheduled: the
  /// number of opens that failed in a row before it.
  Stream<int> channelLost() const;
  /// Closes the channel for good (no reopen).
  void closeWebSocket();

  struct Impl;

 private:
  std::shared_ptr<Impl> d_;
};

}  // namespace velmorin::supportdesk
