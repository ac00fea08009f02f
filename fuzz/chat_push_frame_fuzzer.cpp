// The push channel's frame reader on arbitrary text: a frame reads as an event or fails with
// ChatwootTypeError (which the channel's listener drops); the data of an event reads as a
// message or fails the same way, and such a message writes JSON that reads back the same.
#include "fuzz_check.h"
#include "supportdesk/data/remote/responses/chatwoot_event.h"

using namespace velmorin;
using namespace velmorin::supportdesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray frame = fuzz::inputText(data, size).toUtf8();
  try {
    const ChatwootEvent event = readChatwootEvent(frame);
    fuzz::check(readChatwootEvent(frame) == event, "reading a frame twice differs");
    if (event.message && event.message->data) {
      const ChatwootMessage message = event.message->data->getMessage();
      const QByteArray written = message.toJson();
      fuzz::check(
          ChatwootMessage::fromJson(chatwoot_json::parseObject(written)).toJson() == written,
          "a pushed message does not read back as written", QString::fromUtf8(written));
    }
  } catch (const ChatwootTypeError&) {
  }
  return 0;
}
