// The help-desk record readers on arbitrary text, and the chat store's value reader on the same
// bytes: a record reads, or fails with ChatwootTypeError; what reads writes back to JSON that reads
// as the same record. Stored bytes decode or fail with StoredValueError, and what decodes encodes
// back the same after one more decoding.
#include "fuzz_check.h"
#include "supportdesk/data/local/entity/chatwoot_entities.h"
#include "supportdesk/data/local/entity/record_codecs.h"

#include <QJsonDocument>

using namespace velmorin;
using namespace velmorin::supportdesk;

namespace {

template <typename Record>
void roundTrip(const QJsonObject& json) {
  try {
    const Record record = Record::fromJson(json);
    const QByteArray written = record.toJson();
    const Record again = Record::fromJson(chatwoot_json::parseObject(written));
    fuzz::check(again.toJson() == written, "a record does not read back as written",
                QString::fromUtf8(written));
    const auto stored = toStored(record);
    RecordTypeRegistry types;
    registerRecordTypes(types);
    fuzz::check(decodeStoredValue(encodeStoredValue(stored), types) == stored,
                "a stored record does not decode as written");
  } catch (const ChatwootTypeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QJsonDocument doc = QJsonDocument::fromJson(fuzz::inputText(data, size).toUtf8());
  if (doc.isObject()) {
    const QJsonObject json = doc.object();
    roundTrip<ChatwootContact>(json);
    roundTrip<ChatwootMessage>(json);
    roundTrip<ChatwootConversation>(json);
    roundTrip<ChatwootUser>(json);
    roundTrip<ChatwootEventMessageUser>(json);
  }
  RecordTypeRegistry types;
  registerRecordTypes(types);
  try {
    const StoredValue value = decodeStoredValue(bytes, types);
    const QByteArray encoded = encodeStoredValue(value);
    fuzz::check(encodeStoredValue(decodeStoredValue(encoded, types)) == encoded,
                "a decoded value does not encode back the same");
    if (value.kind == StoredValue::Kind::record) {
      try {
        switch (value.typeId) {
          case kContactRecord:
            (void)contactFromStored(value);
            break;
          case kConversationRecord:
            (void)conversationFromStored(value);
            break;
          case kMessageRecord:
            (void)messageFromStored(value);
            break;
          case kUserRecord:
            (void)userFromStored(value);
            break;
          default:
            (void)senderFromStored(value);
            break;
        }
      } catch (const StoredValueError&) {
      }
    }
  } catch (const StoredValueError&) {
  }
  return 0;
}
