// The reader of DNS-over-HTTPS JSON answers on arbitrary bytes: only valid addresses come out, and
// each makes an endpoint that reads back as that address.
#include "core/appwrite/staged_connector.h"
#include "fuzz_check.h"

#include <QUrl>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const QHostAddress& address : parseDohAnswer(body)) {
    fuzz::check(!address.isNull(), "a null address was read", QString::fromUtf8(body));
    const QString endpoint = appwriteAddressEndpoint(address);
    fuzz::check(QHostAddress(QUrl(endpoint).host()) == address,
                "the endpoint does not name its address", endpoint);
  }
  return 0;
}
