// The reader of the help desk's message list for the unread counter on arbitrary bytes: a count
// that fits the list, or its own failure.
#include "features/support/data/support_unread_messages.h"
#include "fuzz_check.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::inputText(data, size);
  const QByteArray body = text.toUtf8();
  try {
    const UnreadMessages first = readUnreadMessages(body, 0);
    const UnreadMessages later = readUnreadMessages(body, first.highestId);
    const qsizetype elements = QJsonDocument::fromJson(body).array().size();
    fuzz::check(first.unread >= 0 && first.unread <= elements, "more unread than messages", text);
    fuzz::check(first.highestId >= 0, "a negative highest id", text);
    fuzz::check(later.unread == 0 && later.highestId == first.highestId,
                "replies unread after all were seen", text);
  } catch (const UnreadMessagesFormatError&) {
    fuzz::check(!QJsonDocument::fromJson(body).isArray(), "an array refused", text);
  }
  return 0;
}
