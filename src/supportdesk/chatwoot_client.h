#pragma once

#include "core/async/clock.h"
#include "supportdesk/chatwoot_parameters.h"
#include "supportdesk/data/chatwoot_callbacks.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace velmorin {
class ProviderContainer;
}

namespace velmorin::supportdesk {

class ChatwootRepositoryImpl;

/// Where the stored help-desk conversation of one identity is.
struct PersistedConversationInfo {
  QString contactSourceId;
  qint64 conversationId = 0;
  friend bool operator==(const PersistedConversationInfo&,
                         const PersistedConversationInfo&) = default;
};

/// One help-desk chat for one identity: its repository goes on initialising in the background
/// after create(); contact and conversation are made with the first message. All objects of an
/// instance live in a state container of its own, kept under the client instance key until
/// dispose(). UI thread only.
class ChatwootClient {
 public:
  /// Opens the chat store (its failure reaches the caller), builds the client and starts the
  /// repository's initialisation without waiting for it.
  static QCoro::Task<std::shared_ptr<ChatwootClient>> create(QString baseUrl,
                                                             QString inboxIdentifier,
                                                             std::optional<ChatwootUser> user,
                                                             ChatwootCallbacks callbacks,
                                                             Clock& clock = Clock::system());

  ChatwootClient(ChatwootParameters parameters, ChatwootCallbacks callbacks,
                 std::optional<ChatwootUser> user, Clock& clock);
  ~ChatwootClient();
  ChatwootClient(const ChatwootClient&) = delete;
  ChatwootClient& operator=(const ChatwootClient&) = delete;

  /// The stored messages at once, then the server's.
  QCoro::Task<> loadMessages();
  QCoro::Task<> sendMessage(QString content, QString echoId);
  QCoro::Task<> sendMessageWithAttachments(QString echoId, QStringList filePaths);
  /// Stops the repository (no callback fires afterwards) and releases the instance's container.
  void dispose();

  const ChatwootParameters& parameters() const { return parameters_; }
  const std::optional<ChatwootUser>& user() const { return user_; }
  ChatwootRepositoryImpl& repository() const { return *repository_; }

  /// Base URL, "|||", the user identifier ("null" without one), "|||", the inbox identifier.
  static QString getClientInstanceKey(const std::optional<QString>& userIdentifier,
                                      const QString& baseUrl, const QString& inboxIdentifier);
  /// The key for the configured help desk.
  static QString getClientInstanceKey(const std::optional<QString>& userIdentifier);
  /// Removes every stored contact, conversation, message and user of every instance.
  static QCoro::Task<> clearAllData();
  /// The stored contact and conversation of an identity; none before its first message and
  /// after its conversation was resolved.
  static QCoro::Task<std::optional<PersistedConversationInfo>> getPersistedConversationInfo(
      std::optional<QString> userIdentifier, QString baseUrl, QString inboxIdentifier);
  static QCoro::Task<std::optional<PersistedConversationInfo>> getPersistedConversationInfo(
      std::optional<QString> userIdentifier);

  /// The state container of each live instance, by client instance key ("all" only while
  /// clearAllData runs).
  static std::map<QString, std::shared_ptr<ProviderContainer>>& providerContainerMap();

 private:
  void init();

  ChatwootParameters parameters_;
  ChatwootCallbacks callbacks_;
  std::optional<ChatwootUser> user_;
  std::shared_ptr<ChatwootRepositoryImpl> repository_;
  bool disposed_ = false;
};

}  // namespace velmorin::supportdesk
