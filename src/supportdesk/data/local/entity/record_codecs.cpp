#include "supportdesk/data/local/entity/record_codecs.h"

#include <QJsonArray>
#include <QJsonObject>

namespace velmorin::supportdesk {

namespace {

const StoredValue& requireRecord(const StoredValue& v, RecordType type) {
  if (v.kind != StoredValue::Kind::record || v.typeId != type)
    throw StoredValueError("a record of type " + std::to_string(type) + " was expected");
  return v;
}

}  // namespace

StoredValue toStored(const ChatwootContact& c) {
  StoredValue r = StoredValue::record(kContactRecord);
  r.addField(0, StoredValue::ofInt(c.id))
      .addField(1, StoredValue::ofOptText(c.sourceId))
      .addField(2, StoredValue::ofOptText(c.pubsubToken))
      .addField(3, StoredValue::ofOptText(c.name))
      .addField(4, StoredValue::ofOptText(c.email));
  return r;
}

ChatwootContact contactFromStored(const StoredValue& v) {
  const StoredValue& r = requireRecord(v, kContactRecord);
  return {r.field(0).requireInt(), r.field(1).optText(), r.field(2).optText(), r.field(3).optText(),
          r.field(4).optText()};
}

StoredValue toStored(const ChatwootConversation& c) {
  StoredValue messages;
  messages.kind = StoredValue::Kind::list;
  for (const ChatwootMessage& m : c.messages) messages.items.push_back(toStored(m));
  StoredValue r = StoredValue::record(kConversationRecord);
  r.addField(0, StoredValue::ofInt(c.id))
      .addField(1, StoredValue::ofInt(c.inboxId))
      .addField(2, std::move(messages))
      .addField(3, toStored(c.contact));
  return r;
}

ChatwootConversation conversationFromStored(const StoredValue& v) {
  const StoredValue& r = requireRecord(v, kConversationRecord);
  ChatwootConversation c;
  c.id = r.field(0).requireInt();
  c.inboxId = r.field(1).requireInt();
  const StoredValue& messages = r.field(2);
  if (messages.kind != StoredValue::Kind::list) throw StoredValueError("a list was expected");
  for (const StoredValue& m : messages.items) c.messages.append(messageFromStored(m));
  c.contact = contactFromStored(r.field(3));
  return c;
}

StoredValue toStored(const ChatwootMessage& m) {
  StoredValue r = StoredValue::record(kMessageRecord);
  r.addField(0, StoredValue::ofInt(m.id))
      .addField(1, StoredValue::ofOptText(m.content))
      .addField(2, StoredValue::ofOptInt(m.messageType))
      .addField(3, StoredValue::ofOptText(m.contentType))
      .addField(4, StoredValue::fromJson(m.contentAttributes))
      .addField(5, StoredValue::ofText(m.createdAt))
      .addField(6, StoredValue::ofOptInt(m.conversationId))
      .addField(7, m.attachments ? StoredValue::fromJson(*m.attachments) : StoredValue{})
      .addField(8, m.sender ? toStored(*m.sender) : StoredValue{});
  return r;
}

ChatwootMessage messageFromStored(const StoredValue& v) {
  const StoredValue& r = requireRecord(v, kMessageRecord);
  ChatwootMessage m;
  m.id = r.field(0).requireInt();
  m.content = r.field(1).optText();
  m.messageType = r.field(2).optInt();
  m.contentType = r.field(3).optText();
  m.contentAttributes = r.field(4).toJson();
  m.createdAt = r.field(5).requireText();
  m.conversationId = r.field(6).optInt();
  const StoredValue& attachments = r.field(7);
  if (!attachments.isNone()) {
    if (attachments.kind != StoredValue::Kind::list) throw StoredValueError("a list was expected");
    m.attachments = attachments.toJson().toArray();
  }
  if (!r.field(8).isNone()) m.sender = senderFromStored(r.field(8));
  return m;
}

StoredValue toStored(const ChatwootUser& u) {
  StoredValue r = StoredValue::record(kUserRecord);
  r.addField(0, StoredValue::ofOptText(u.identifier))
      .addField(1, StoredValue::ofOptText(u.identifierHash))
      .addField(2, StoredValue::ofOptText(u.name))
      .addField(3, StoredValue::ofOptText(u.email))
      .addField(4, StoredValue::ofOptText(u.avatarUrl))
      .addField(5, u.customAttributes ? StoredValue::fromJson(*u.customAttributes) : StoredValue{});
  return r;
}

ChatwootUser userFromStored(const StoredValue& v) {
  const StoredValue& r = requireRecord(v, kUserRecord);
  ChatwootUser u{r.field(0).optText(), r.field(1).optText(), r.field(2).optText(),
                 r.field(3).optText(), r.field(4).optText(), {}};
  const StoredValue& attributes = r.field(5);
  if (!attributes.isNone()) {
    if (attributes.kind != StoredValue::Kind::map) throw StoredValueError("a map was expected");
    u.customAttributes = attributes.toJson().toObject();
  }
  return u;
}

StoredValue toStored(const ChatwootEventMessageUser& s) {
  StoredValue r = StoredValue::record(kMessageSenderRecord);
  r.addField(0, StoredValue::ofOptText(s.avatarUrl))
      .addField(1, StoredValue::ofOptInt(s.id))
      .addField(2, StoredValue::ofOptText(s.name))
      .addField(3, StoredValue::ofOptText(s.thumbnail));
  return r;
}

ChatwootEventMessageUser senderFromStored(const StoredValue& v) {
  const StoredValue& r = requireRecord(v, kMessageSenderRecord);
  return {r.field(0).optText(), r.field(1).optInt(), r.field(2).optText(), r.field(3).optText()};
}

void registerRecordTypes(RecordTypeRegistry& registry) {
  for (quint8 type :
       {kContactRecord, kConversationRecord, kMessageRecord, kMessageSenderRecord, kUserRecord})
    registry.add(type);
}

}  // namespace velmorin::supportdesk
