#pragma once

#include "supportdesk/data/local/entity/chatwoot_entities.h"
#include "supportdesk/data/local/stored_value.h"

namespace velmorin::supportdesk {

/// Type numbers of the stored records.
enum RecordType : quint8 {
  kContactRecord = 0,
  kConversationRecord = 1,
  kMessageRecord = 2,
  kUserRecord = 3,
  kMessageSenderRecord = 4,
};

/// The stored form of each record (its numbered fields in their fixed order) and back. A reader
/// throws StoredValueError when the value is no record of its type or a required field is
/// missing or of the wrong kind.
StoredValue toStored(const ChatwootContact& contact);
StoredValue toStored(const ChatwootConversation& conversation);
StoredValue toStored(const ChatwootMessage& message);
StoredValue toStored(const ChatwootUser& user);
StoredValue toStored(const ChatwootEventMessageUser& sender);

ChatwootContact contactFromStored(const StoredValue& v);
ChatwootConversation conversationFromStored(const StoredValue& v);
ChatwootMessage messageFromStored(const StoredValue& v);
ChatwootUser userFromStored(const StoredValue& v);
ChatwootEventMessageUser senderFromStored(const StoredValue& v);

/// Registers the record types in their fixed order (0, 1, 2, 4, 3), each only when missing.
void registerRecordTypes(RecordTypeRegistry& registry);

}  // namespace velmorin::supportdesk
