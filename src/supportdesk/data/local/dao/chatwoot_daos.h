#pragma once

#include "supportdesk/data/local/box_store.h"
#include "supportdesk/data/local/entity/chatwoot_entities.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace velmorin::supportdesk {

/// Names of the eight boxes of the chat store.
namespace box_names {
inline const QString kContacts = QStringLiteral("ChatwootContactBoxNames.CONTACTS");
inline const QString kClientInstanceToContacts =
    QStringLiteral("ChatwootContactBoxNames.CLIENT_INSTANCE_TO_CONTACTS");
inline const QString kConversations = QStringLiteral("ChatwootConversationBoxNames.CONVERSATIONS");
inline const QString kClientInstanceToConversations =
    QStringLiteral("ChatwootConversationBoxNames.CLIENT_INSTANCE_TO_CONVERSATIONS");
inline const QString kMessages = QStringLiteral("ChatwootMessagesBoxNames.MESSAGES");
inline const QString kMessagesToClientInstanceKey =
    QStringLiteral("ChatwootMessagesBoxNames.MESSAGES_TO_CLIENT_INSTANCE_KEY");
inline const QString kUsers = QStringLiteral("ChatwootUserBoxNames.USERS");
inline const QString kClientInstanceToUser =
    QStringLiteral("ChatwootUserBoxNames.CLIENT_INSTANCE_TO_USER");
}  // namespace box_names

// The stores of one client instance. Every operation throws BoxStoreError when the store fails.

class ChatwootContactDao {
 public:
  virtual ~ChatwootContactDao() = default;
  virtual std::optional<ChatwootContact> getContact() = 0;
  /// Throws BoxStoreError for a contact without source id.
  virtual void saveContact(const ChatwootContact& contact) = 0;
  virtual void clearAll() = 0;
  virtual void onDispose() {}
};

class ChatwootConversationDao {
 public:
  virtual ~ChatwootConversationDao() = default;
  virtual std::optional<ChatwootConversation> getConversation() = 0;
  virtual void saveConversation(const ChatwootConversation& conversation) = 0;
  virtual void deleteConversation() = 0;
  virtual void clearAll() = 0;
  virtual void onDispose() {}
};

class ChatwootMessagesDao {
 public:
  virtual ~ChatwootMessagesDao() = default;
  /// Newest first (by the created-at text).
  virtual QList<ChatwootMessage> getMessages() = 0;
  virtual void saveMessage(const ChatwootMessage& message) = 0;
  void saveAllMessages(const QList<ChatwootMessage>& messages) {
    for (const ChatwootMessage& m : messages) saveMessage(m);
  }
  /// Forgets this instance's messages.
  virtual void clear() = 0;
  virtual void clearAll() = 0;
  virtual void onDispose() {}
};

class ChatwootUserDao {
 public:
  virtual ~ChatwootUserDao() = default;
  virtual std::optional<ChatwootUser> getUser() = 0;
  virtual void saveUser(const ChatwootUser& user) = 0;
  virtual void clearAll() = 0;
  virtual void onDispose() {}
};

/// Stores over the open boxes of the chat store, keyed by one client instance key.
class PersistedChatwootContactDao : public ChatwootContactDao {
 public:
  PersistedChatwootContactDao(ChatBoxStore& store, QString clientInstanceKey);
  std::optional<ChatwootContact> getContact() override;
  void saveContact(const ChatwootContact& contact) override;
  void clearAll() override;

 private:
  Box records_, mapping_;
  QString key_;
};

class PersistedChatwootConversationDao : public ChatwootConversationDao {
 public:
  PersistedChatwootConversationDao(ChatBoxStore& store, QString clientInstanceKey);
  std::optional<ChatwootConversation> getConversation() override;
  void saveConversation(const ChatwootConversation& conversation) override;
  void deleteConversation() override;
  void clearAll() override;

 private:
  Box records_, mapping_;
  QString key_;
};

class PersistedChatwootMessagesDao : public ChatwootMessagesDao {
 public:
  PersistedChatwootMessagesDao(ChatBoxStore& store, QString clientInstanceKey);
  QList<ChatwootMessage> getMessages() override;
  void saveMessage(const ChatwootMessage& message) override;
  void clear() override;
  void clearAll() override;

 private:
  std::vector<qint64> ownIds() const;
  Box records_, mapping_;
  QString key_;
};

class PersistedChatwootUserDao : public ChatwootUserDao {
 public:
  PersistedChatwootUserDao(ChatBoxStore& store, QString clientInstanceKey);
  std::optional<ChatwootUser> getUser() override;
  void saveUser(const ChatwootUser& user) override;
  void clearAll() override;

 private:
  Box records_, mapping_;
  QString key_;
};

/// In-memory stores (persistence off); they forget everything when released.
class NonPersistedChatwootContactDao : public ChatwootContactDao {
 public:
  std::optional<ChatwootContact> getContact() override { return contact_; }
  void saveContact(const ChatwootContact& contact) override { contact_ = contact; }
  void clearAll() override { contact_.reset(); }
  void onDispose() override { clearAll(); }

 private:
  std::optional<ChatwootContact> contact_;
};

class NonPersistedChatwootConversationDao : public ChatwootConversationDao {
 public:
  std::optional<ChatwootConversation> getConversation() override { return conversation_; }
  void saveConversation(const ChatwootConversation& c) override { conversation_ = c; }
  void deleteConversation() override { conversation_.reset(); }
  void clearAll() override { conversation_.reset(); }
  void onDispose() override { clearAll(); }

 private:
  std::optional<ChatwootConversation> conversation_;
};

class NonPersistedChatwootMessagesDao : public ChatwootMessagesDao {
 public:
  QList<ChatwootMessage> getMessages() override;
  void saveMessage(const ChatwootMessage& m) override { messages_[m.id] = m; }
  void clear() override { messages_.clear(); }
  void clearAll() override { messages_.clear(); }
  void onDispose() override { clearAll(); }

 private:
  std::map<qint64, ChatwootMessage> messages_;
};

class NonPersistedChatwootUserDao : public ChatwootUserDao {
 public:
  std::optional<ChatwootUser> getUser() override { return user_; }
  void saveUser(const ChatwootUser& user) override { user_ = user; }
  void clearAll() override { user_.reset(); }
  void onDispose() override { clearAll(); }

 private:
  std::optional<ChatwootUser> user_;
};

/// Newest first: descending created-at text, compared code unit by code unit.
void sortNewestFirst(QList<ChatwootMessage>& messages);

}  // namespace velmorin::supportdesk
