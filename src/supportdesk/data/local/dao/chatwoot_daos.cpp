#include "supportdesk/data/local/dao/chatwoot_daos.h"

#include "supportdesk/data/local/entity/record_codecs.h"

#include <algorithm>

namespace velmorin::supportdesk {

namespace {

/// The mapping box's text at `key`, none when absent.
std::optional<QString> mappedText(const Box& mapping, const QString& key) {
  const auto v = mapping.get(key);
  if (!v) return std::nullopt;
  return v->requireText();
}

template <typename T, typename Read>
std::optional<T> readRecord(const Box& records, const BoxKey& key, Read read) {
  const auto v = records.get(key);
  if (!v) return std::nullopt;
  try {
    return read(*v);
  } catch (const StoredValueError& e) {
    throw BoxStoreError(std::string("damaged record in ") + records.name().toStdString() + ": " +
                        e.what());
  }
}

}  // namespace

void sortNewestFirst(QList<ChatwootMessage>& messages) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const ChatwootMessage& a, const ChatwootMessage& b) {
                     // Times have whole seconds: within one, the record id (creation order).
                     const int byTime = QString::compare(a.createdAt, b.createdAt);
                     return byTime != 0 ? byTime > 0 : a.id > b.id;
                   });
}

PersistedChatwootContactDao::PersistedChatwootContactDao(ChatBoxStore& store, QString key)
    : records_(store, box_names::kContacts),
      mapping_(store, box_names::kClientInstanceToContacts),
      key_(std::move(key)) {}

std::optional<ChatwootContact> PersistedChatwootContactDao::getContact() {
  if (records_.isEmpty()) return std::nullopt;
  const auto sourceId = mappedText(mapping_, key_);
  if (!sourceId) return std::nullopt;
  return readRecord<ChatwootContact>(records_, *sourceId, contactFromStored);
}

void PersistedChatwootContactDao::saveContact(const ChatwootContact& contact) {
  if (!contact.sourceId) throw BoxStoreError("a contact without source id cannot be saved");
  mapping_.put(key_, StoredValue::ofText(*contact.sourceId));
  records_.put(*contact.sourceId, toStored(contact));
}

void PersistedChatwootContactDao::clearAll() {
  records_.clear();
  mapping_.clear();
}

PersistedChatwootConversationDao::PersistedChatwootConversationDao(ChatBoxStore& store, QString key)
    : records_(store, box_names::kConversations),
      mapping_(store, box_names::kClientInstanceToConversations),
      key_(std::move(key)) {}

std::optional<ChatwootConversation> PersistedChatwootConversationDao::getConversation() {
  if (records_.isEmpty()) return std::nullopt;
  bool ok = false;
  const qint64 id = mappedText(mapping_, key_).value_or(QString()).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return readRecord<ChatwootConversation>(records_, id, conversationFromStored);
}

void PersistedChatwootConversationDao::saveConversation(const ChatwootConversation& c) {
  mapping_.put(key_, StoredValue::ofText(QString::number(c.id)));
  records_.put(c.id, toStored(c));
}

void PersistedChatwootConversationDao::deleteConversation() {
  const QString mapped = mappedText(mapping_, key_).value_or(QString());
  mapping_.remove(key_);
  bool ok = false;
  const qint64 id = mapped.toLongLong(&ok);
  if (ok) records_.remove(id);
}

void PersistedChatwootConversationDao::clearAll() {
  records_.clear();
  mapping_.clear();
}

PersistedChatwootMessagesDao::PersistedChatwootMessagesDao(ChatBoxStore& store, QString key)
    : records_(store, box_names::kMessages),
      mapping_(store, box_names::kMessagesToClientInstanceKey),
      key_(std::move(key)) {}

std::vector<qint64> PersistedChatwootMessagesDao::ownIds() const {
  std::vector<qint64> ids;
  for (const BoxKey& k : mapping_.keys()) {
    const auto* id = std::get_if<qint64>(&k);
    if (!id) continue;
    const auto owner = mapping_.get(k);
    if (owner && owner->kind == StoredValue::Kind::text && owner->text == key_) ids.push_back(*id);
  }
  return ids;
}

QList<ChatwootMessage> PersistedChatwootMessagesDao::getMessages() {
  QList<ChatwootMessage> messages;
  for (qint64 id : ownIds()) {
    if (auto m = readRecord<ChatwootMessage>(records_, id, messageFromStored))
      messages.append(std::move(*m));
  }
  sortNewestFirst(messages);
  return messages;
}

void PersistedChatwootMessagesDao::saveMessage(const ChatwootMessage& message) {
  records_.put(message.id, toStored(message));
  mapping_.put(message.id, StoredValue::ofText(key_));
}

void PersistedChatwootMessagesDao::clear() {
  for (qint64 id : ownIds()) {
    records_.remove(id);
    mapping_.remove(id);
  }
}

void PersistedChatwootMessagesDao::clearAll() {
  records_.clear();
  mapping_.clear();
}

PersistedChatwootUserDao::PersistedChatwootUserDao(ChatBoxStore& store, QString key)
    : records_(store, box_names::kUsers),
      mapping_(store, box_names::kClientInstanceToUser),
      key_(std::move(key)) {}

std::optional<ChatwootUser> PersistedChatwootUserDao::getUser() {
  if (records_.isEmpty()) return std::nullopt;
  const auto identifier = mappedText(mapping_, key_);
  if (!identifier) return std::nullopt;
  return readRecord<ChatwootUser>(records_, *identifier, userFromStored);
}

void PersistedChatwootUserDao::saveUser(const ChatwootUser& user) {
  // The identifier "as text": an absent one is written as "null".
  const QString identifier = user.identifier.value_or(QStringLiteral("null"));
  mapping_.put(key_, StoredValue::ofText(identifier));
  records_.put(identifier, toStored(user));
}

void PersistedChatwootUserDao::clearAll() {
  records_.clear();
  mapping_.clear();
}

QList<ChatwootMessage> NonPersistedChatwootMessagesDao::getMessages() {
  QList<ChatwootMessage> messages;
  for (const auto& [id, m] : messages_) messages.append(m);
  sortNewestFirst(messages);
  return messages;
}

}  // namespace velmorin::supportdesk
