// The geo-IP service's answer on arbitrary text: a country code (and the region and language
// chosen from it), or the one clear error of an answer that is no JSON object.
#include "features/intro/data/geo_ip.h"
#include "features/intro/model/region_locale.h"
#include "fuzz_check.h"

#include <stdexcept>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    const QString code = GeoIp::countryCode(answer);
    const RegionLocale choice = regionLocaleOfCountry(code);
    fuzz::check((choice.region == Region::ru) ==
                    (code.compare(QLatin1String("ru"), Qt::CaseInsensitive) == 0),
                "a region other than the code's", code);
  } catch (const std::runtime_error& e) {
    fuzz::check(QByteArray(e.what()) == "the geo-IP answer is no JSON object",
                "the error is not the one clear error (it may repeat the answer)");
  }
  return 0;
}
