// The chat's link-preview reader on arbitrary pages and its link finder on arbitrary message
// text. The page is given as the bytes the network delivered. Neither ever fails: the preview's
// texts stay within their lengths and hold no control characters, its picture is an http(s)
// address, and a found link is an http(s) address taken from the text.
#include "fuzz_check.h"
#include "supportdesk/ui/chat_messages.h"
#include "supportdesk/ui/link_preview.h"

using namespace velmorin;
using namespace velmorin::supportdesk;

namespace {

bool plain(const QString& text) {
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control) return false;
  return text == text.simplified();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView page(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const LinkPreview preview = readLinkPreview(page, QUrl(QStringLiteral("https://site.test/a/b")));
  fuzz::check(preview.title.size() <= LinkPreview::kMaxTitle, "title too long", preview.title);
  fuzz::check(preview.description.size() <= LinkPreview::kMaxDescription, "description too long",
              preview.description);
  fuzz::check(plain(preview.title) && plain(preview.description), "texts not plain",
              preview.title + QLatin1Char('\n') + preview.description);
  fuzz::check(preview.image.isEmpty() ||
                  (isWebUrl(preview.image) && preview.image.size() <= LinkPreview::kMaxImageUrl),
              "picture not an http(s) address", preview.image);
  fuzz::check(readLinkPreview(page, QUrl(QStringLiteral("https://site.test/a/b"))) == preview,
              "reading a page twice differs");

  const QString text = fuzz::inputText(data, size);
  if (const std::optional<QString> link = previewLinkIn(text)) {
    fuzz::check(isWebUrl(*link), "link not an http(s) address", *link);
    fuzz::check(text.contains(*link), "link not from the text", *link);
  }
  return 0;
}
