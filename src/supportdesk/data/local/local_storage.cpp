#include "supportdesk/data/local/local_storage.h"

#include "supportdesk/data/local/entity/record_codecs.h"

namespace velmorin::supportdesk {

LocalStorage::LocalStorage(std::shared_ptr<ChatwootUserDao> users,
                           std::shared_ptr<ChatwootConversationDao> conversations,
                           std::shared_ptr<ChatwootContactDao> contacts,
                           std::shared_ptr<ChatwootMessagesDao> messages)
    : users_(std::move(users)),
      conversations_(std::move(conversations)),
      contacts_(std::move(contacts)),
      messages_(std::move(messages)) {}

LocalStorage LocalStorage::forInstance(const QString& key, bool persistence, ChatBoxStore& store) {
  if (!persistence)
    return LocalStorage(std::make_shared<NonPersistedChatwootUserDao>(),
                        std::make_shared<NonPersistedChatwootConversationDao>(),
                        std::make_shared<NonPersistedChatwootContactDao>(),
                        std::make_shared<NonPersistedChatwootMessagesDao>());
  return LocalStorage(std::make_shared<PersistedChatwootUserDao>(store, key),
                      std::make_shared<PersistedChatwootConversationDao>(store, key),
                      std::make_shared<PersistedChatwootContactDao>(store, key),
                      std::make_shared<PersistedChatwootMessagesDao>(store, key));
}

void LocalStorage::openDB(const QString& folder, ChatBoxStore& store) {
  store.initialise(folder.isEmpty() ? ChatBoxStore::standardFolder() : folder);
  registerRecordTypes(store.types());
  for (const QString& box : {box_names::kContacts, box_names::kClientInstanceToContacts,
                             box_names::kConversations, box_names::kClientInstanceToConversations,
                             box_names::kMessages, box_names::kMessagesToClientInstanceKey,
                             box_names::kUsers, box_names::kClientInstanceToUser})
    store.openBox(box);
}

void LocalStorage::clearAll(ChatBoxStore& store) {
  store.inTransaction([this] {
    conversations_->clearAll();
    contacts_->clearAll();
    messages_->clearAll();
    users_->clearAll();
  });
}

void LocalStorage::dispose() {
  users_->onDispose();
  conversations_->onDispose();
  contacts_->onDispose();
  messages_->onDispose();
}

}  // namespace velmorin::supportdesk
