#pragma once

#include "supportdesk/data/local/dao/chatwoot_daos.h"

#include <memory>

namespace velmorin::supportdesk {

/// The four stores of one client instance.
class LocalStorage {
 public:
  LocalStorage(std::shared_ptr<ChatwootUserDao> users,
               std::shared_ptr<ChatwootConversationDao> conversations,
               std::shared_ptr<ChatwootContactDao> contacts,
               std::shared_ptr<ChatwootMessagesDao> messages);

  /// Persisted stores over the open boxes of `store` for `clientInstanceKey` (persistence on),
  /// else in-memory ones.
  static LocalStorage forInstance(const QString& clientInstanceKey, bool persistence = true,
                                  ChatBoxStore& store = ChatBoxStore::shared());

  /// Opens the store in `folder` (empty: the user's documents folder), registers the record types
  /// and opens the eight boxes. Called before every use; a second call changes nothing. Throws
  /// BoxStoreError.
  static void openDB(const QString& folder = {}, ChatBoxStore& store = ChatBoxStore::shared());

  /// Empties all eight boxes, for every client instance key, in one transaction.
  void clearAll(ChatBoxStore& store = ChatBoxStore::shared());
  /// Releases the stores (in-memory ones forget what they hold; the boxes stay open).
  void dispose();

  ChatwootUserDao& userDao() const { return *users_; }
  ChatwootConversationDao& conversationDao() const { return *conversations_; }
  ChatwootContactDao& contactDao() const { return *contacts_; }
  ChatwootMessagesDao& messagesDao() const { return *messages_; }

 private:
  std::shared_ptr<ChatwootUserDao> users_;
  std::shared_ptr<ChatwootConversationDao> conversations_;
  std::shared_ptr<ChatwootContactDao> contacts_;
  std::shared_ptr<ChatwootMessagesDao> messages_;
};

}  // namespace velmorin::supportdesk
