// The link-preview fetcher's two readers of what a peer controls: the addresses a DNS answer or
// a link names, and the "Location" of a redirect. An address's verdict does not depend on its
// form (IPv4 or IPv4-mapped IPv6), loopback and private addresses are never public, and a
// redirect only ever leads to an http(s) address with a host.
#include "fuzz_check.h"
#include "supportdesk/ui/chat_messages.h"
#include "supportdesk/ui/link_preview_fetcher.h"

#include <QHostAddress>
#include <QUrl>

using namespace velmorin;
using namespace velmorin::supportdesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::inputText(data, size);
  const QHostAddress address(text.trimmed());
  const bool open = isPublicAddress(address);
  if (address.isNull()) fuzz::check(!open, "a non-address is public", text);
  if (address.isLoopback() ||
      address.isInSubnet(QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8"))) ||
      address.isInSubnet(QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16"))))
    fuzz::check(!open, "a loopback or private address is public", text);
  bool v4 = false;
  const quint32 plain = address.toIPv4Address(&v4);
  if (v4) {
    fuzz::check(isPublicAddress(QHostAddress(plain)) == open, "the verdict depends on the form",
                text);
    fuzz::check(isPublicAddress(QHostAddress(QStringLiteral("::ffff:") +
                                             QHostAddress(plain).toString())) == open,
                "the mapped form is judged otherwise", text);
  }

  const QByteArray location(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const std::optional<QUrl> to =
          redirectTarget(QUrl(QStringLiteral("https://site.test/a/b")), location)) {
    fuzz::check(isWebUrl(to->toString()), "a redirect to another scheme", to->toString());
    fuzz::check(!to->host().isEmpty(), "a redirect without a host", to->toString());
  }
  return 0;
}
