#include "supportdesk/data/local/entity/chatwoot_entities.h"
#include "supportdesk/data/local/entity/record_codecs.h"

#include <QDateTime>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velmorin::supportdesk {
namespace {

QJsonObject obj(const char* json) { return chatwoot_json::parseObject(QByteArray(json)); }

ChatwootMessage sampleMessage() {
  ChatwootMessage m;
  m.id = 42;
  m.content = QStringLiteral("Hello \"desk\" ü");
  m.messageType = 1;
  m.contentType = QStringLiteral("text");
  m.contentAttributes = obj(R"({"in_reply_to": 7, "ratio": 0.5, "flags": [true, null]})");
  m.createdAt = QStringLiteral("2024-03-05 14:07:09.000");
  m.conversationId = 12;
  m.attachments = QJsonArray{obj(R"({"data_url": "http://x/a.png", "file_type": "image",
                                     "file_size": 120, "width": 3, "height": 4})")};
  m.sender = ChatwootEventMessageUser{QStringLiteral("http://x/av.png"), 5, QStringLiteral("Agent"),
                                      std::nullopt};
  return m;
}

TEST(ChatStoreRecords, MessageReaderTable) {
  struct Case {
    const char* json;
    bool fails;
    qint64 id;
    std::optional<qint64> type;
    std::optional<qint64> conversation;
  };
  const Case cases[] = {
      {R"({"id": 42, "message_type": 1, "conversation_id": 3})", false, 42, 1, 3},
      {R"({"id": "42", "message_type": "0", "conversation_id": "3"})", false, 42, 0, 3},
      {R"({"id": "abc", "message_type": "x"})", false, 0, 0, std::nullopt},
      {R"({"id": " 7 "})", false, 7, std::nullopt, std::nullopt},
      {R"({"id": 42.0})", false, 42, std::nullopt, std::nullopt},
      {R"({"id": 9007199254740993})", false, 9007199254740993LL, std::nullopt, std::nullopt},
      {R"({"id": 3.5})", true, 0, {}, {}},
      {R"({"id": 1e300})", true, 0, {}, {}},
      {R"({"id": true})", true, 0, {}, {}},
      {R"({})", true, 0, {}, {}},
      {R"({"id": 1, "message_type": [1]})", true, 0, {}, {}},
      {R"({"id": 1, "conversation_id": {}})", true, 0, {}, {}},
      {R"({"id": 1, "content": 5})", true, 0, {}, {}},
      {R"({"id": 1, "attachments": "a"})", true, 0, {}, {}},
      {R"({"id": 1, "sender": "me"})", true, 0, {}, {}},
      {R"({"id": 1, "sender": {"id": "5"}})", true, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    if (c.fails) {
      EXPECT_THROW(ChatwootMessage::fromJson(obj(c.json)), ChatwootTypeError);
      continue;
    }
    const ChatwootMessage m = ChatwootMessage::fromJson(obj(c.json));
    EXPECT_EQ(m.id, c.id);
    EXPECT_EQ(m.messageType, c.type);
    EXPECT_EQ(m.conversationId, c.conversation);
  }
}

TEST(ChatStoreRecords, NumericIdsOfContactAndConversation) {
  EXPECT_EQ(ChatwootContact::fromJson(obj(R"({"id": 7.9, "source_id": "s"})")).id, 7);
  EXPECT_THROW(ChatwootContact::fromJson(obj(R"({"id": "7"})")), ChatwootTypeError);
  EXPECT_THROW(ChatwootContact::fromJson(obj(R"({"source_id": "s"})")), ChatwootTypeError);
  EXPECT_THROW(ChatwootContact::fromJson(obj(R"({"id": 1, "source_id": 3})")), ChatwootTypeError);
  const char* conversation =
      R"({"id": 3, "inbox_id": 2, "messages": [{"id": 1}], "contact": {"id": 4}})";
  const ChatwootConversation c = ChatwootConversation::fromJson(obj(conversation));
  EXPECT_EQ(c.messages.size(), 1);
  EXPECT_EQ(c.contact.id, 4);
  EXPECT_THROW(ChatwootConversation::fromJson(obj(R"({"id": 3, "inbox_id": 2, "messages": []})")),
               ChatwootTypeError);
  EXPECT_THROW(ChatwootConversation::fromJson(
                   obj(R"({"id": 3, "inbox_id": 2, "messages": [5], "contact": {"id": 4}})")),
               ChatwootTypeError);
}

TEST(ChatStoreRecords, CreatedAtReader) {
  const QString epoch = ChatwootMessage::fromJson(obj(R"({"id": 1, "created_at": 0})")).createdAt;
  EXPECT_EQ(epoch, QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime)
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                       QStringLiteral(".000"));
  EXPECT_EQ(ChatwootMessage::fromJson(obj(R"({"id": 1, "created_at": "2024-01-02T03:04:05Z"})"))
                .createdAt,
            QStringLiteral("2024-01-02T03:04:05Z"));
  EXPECT_THROW(ChatwootMessage::fromJson(obj(R"({"id": 1, "created_at": 99999999999999999})")),
               ChatwootTypeError);
}

TEST(ChatStoreRecords, WritesKeysInOrderWithNulls) {
  ChatwootMessage m;
  m.id = 1;
  m.createdAt = QStringLiteral("t");
  EXPECT_EQ(m.toJson(), R"({"id":1,"content":null,"message_type":null,"content_type":null,)"
                        R"("content_attributes":null,"created_at":"t","conversation_id":null,)"
                        R"("attachments":null,"sender":null})");
  EXPECT_EQ((ChatwootNewMessageRequest{QStringLiteral("hi"), QStringLiteral("e1")}.toJson()),
            R"({"content":"hi","echo_id":"e1"})");
  EXPECT_EQ(ChatwootUser{QStringLiteral("u1")}.toJson(),
            R"({"identifier":"u1","identifier_hash":null,"name":null,"email":null,)"
            R"("avatar_url":null,"custom_attributes":null})");
}

TEST(ChatStoreRecords, JsonAndStoredRoundTrips) {
  const ChatwootMessage m = sampleMessage();
  EXPECT_EQ(ChatwootMessage::fromJson(chatwoot_json::parseObject(m.toJson())), m);
  const ChatwootContact contact{9, QStringLiteral("src"), QStringLiteral("tok"), std::nullopt,
                                QStringLiteral("a@b.c")};
  const ChatwootConversation conversation{3, 2, {m, m}, contact};
  EXPECT_EQ(ChatwootConversation::fromJson(chatwoot_json::parseObject(conversation.toJson())),
            conversation);
  ChatwootUser user{QStringLiteral("u1"), std::nullopt, QStringLiteral("Ann"),
                    std::nullopt,         std::nullopt, obj(R"({"plan": "pro", "n": 2})")};
  EXPECT_EQ(ChatwootUser::fromJson(chatwoot_json::parseObject(user.toJson())), user);

  RecordTypeRegistry types;
  registerRecordTypes(types);
  auto stored = [&](const StoredValue& v) {
    return decodeStoredValue(encodeStoredValue(v), types);
  };
  EXPECT_EQ(messageFromStored(stored(toStored(m))), m);
  EXPECT_EQ(conversationFromStored(stored(toStored(conversation))), conversation);
  EXPECT_EQ(contactFromStored(stored(toStored(contact))), contact);
  EXPECT_EQ(userFromStored(stored(toStored(user))), user);
  EXPECT_EQ(userFromStored(stored(toStored(ChatwootUser{}))), ChatwootUser{});
}

// Texts read back as stored, also those that are not valid Unicode (a surrogate without its
// partner, as JSON's "\ud800" gives one) and those that begin with U+FEFF; in map keys too.
TEST(ChatStoreRecords, EveryTextReadsBackAsStored) {
  RecordTypeRegistry types;
  const struct {
    const char* name;
    QString text;
  } cases[] = {
      {"a lone high surrogate", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")},
      {"a lone low surrogate at the end", QStringLiteral("a") + QChar(0xDFFF)},
      {"a low before a high", QString(QChar(0xDC00)) + QChar(0xD83D)},
      {"a lone one beside a pair", QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00)},
      {"a byte order mark first", QString(QChar(0xFEFF)) + QStringLiteral("x")},
      {"a pair and text", QStringLiteral("\u00e9 \U0001F600 z")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredValue map;
    map.kind = StoredValue::Kind::map;
    map.keys.push_back(c.text);
    map.items.push_back(StoredValue::ofText(c.text));
    const StoredValue back = decodeStoredValue(encodeStoredValue(map), types);
    EXPECT_EQ(back, map);
  }
}

TEST(ChatStoreRecords, StoredLayoutTruncationAndMissingFields) {
  RecordTypeRegistry types;
  registerRecordTypes(types);
  const QByteArray bytes = encodeStoredValue(toStored(sampleMessage()));
  // Tag, type 2, nine fields, field 0 an integer.
  EXPECT_EQ(bytes.left(5), QByteArray("\x07\x02\x09\x00\x01", 5));
  for (qsizetype n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(decodeStoredValue(QByteArrayView(bytes).first(n), types), StoredValueError) << n;
  EXPECT_THROW(decodeStoredValue(bytes + '\0', types), StoredValueError);

  RecordTypeRegistry none;
  EXPECT_THROW(decodeStoredValue(bytes, none), StoredValueError);

  StoredValue noId = StoredValue::record(kContactRecord);
  noId.addField(1, StoredValue::ofText(QStringLiteral("src")));
  EXPECT_THROW(contactFromStored(noId), StoredValueError);
  StoredValue bare = StoredValue::record(kMessageRecord);
  bare.addField(0, StoredValue::ofInt(5)).addField(5, StoredValue::ofText(QStringLiteral("t")));
  const ChatwootMessage m = messageFromStored(bare);
  EXPECT_EQ(m.id, 5);
  EXPECT_FALSE(m.content || m.sender || m.attachments || m.conversationId);
  EXPECT_THROW(messageFromStored(toStored(ChatwootContact{1})), StoredValueError);
}

}  // namespace
}  // namespace velmorin::supportdesk
