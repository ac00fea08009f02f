// The readers of the four IP-information services' answers on arbitrary bytes: an IpInfo whose
// text and JSON forms can be made, or IpInfoFormatError.
#include "features/proxy/data/ip_info_lookup.h"
#include "fuzz_check.h"

#include <QJsonDocument>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QList<IpService> services = ipServiceTable(
      {QStringLiteral("https://one.invalid"), QStringLiteral("https://two.invalid"),
       QStringLiteral("https://three.invalid"), QStringLiteral("https://four.invalid")});
  const QByteArray body = fuzz::inputText(data, size).toUtf8();
  for (const IpService& service : services) {
    try {
      const IpInfo info = readServiceAnswer(service, body);
      const QJsonObject json = info.toJson();
      fuzz::check(json.value(QStringLiteral("ip")).toString() == info.ip,
                  "the JSON form loses the address", info.toString());
      fuzz::check(info.toString().startsWith(QStringLiteral("IpInfo(")), "bad text form",
                  info.toString());
      (void)qHash(info);
    } catch (const IpInfoFormatError& e) {
      fuzz::check(!e.message().isEmpty(), "a format failure without a message", QString());
    }
  }
  return 0;
}
