// The link channel's framing on arbitrary bytes, arriving in two parts: whole, trimmed,
// links of bounded length (empty: a start without a link); nothing unbounded stays pending.
#include "features/shortcut/data/link_channel.h"
#include "fuzz_check.h"

using namespace velmorin;

namespace {

void checkLines(const LinkLines& lines, const QByteArray& pending) {
  for (const QString& link : lines.links) {
    fuzz::check(link == link.trimmed(), "an untrimmed link", link);
    fuzz::check(!link.contains(QLatin1Char('\n')), "a link holds a line end", link);
    fuzz::check(link.toUtf8().size() <= LinkChannel::maxLinkBytes * 3, "a link is too long");
  }
  fuzz::check(!pending.contains('\n'), "an ended line stays pending");
  fuzz::check(pending.size() <= LinkChannel::maxLinkBytes, "too much stays pending");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  const qsizetype split = bytes.isEmpty() ? 0 : data[0] % (bytes.size() + 1);
  QByteArray pending = bytes.left(split);
  const LinkLines first = takeLinkLines(pending);
  checkLines(first, pending);
  if (first.tooLong) {
    fuzz::check(pending.isEmpty(), "a connection to close keeps bytes");
    return 0;
  }
  pending += bytes.mid(split);
  checkLines(takeLinkLines(pending), pending);
  return 0;
}
