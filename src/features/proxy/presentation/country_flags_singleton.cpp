#include "features/proxy/presentation/country_flags_singleton.h"

#include "features/proxy/model/country_flag.h"

namespace velmorin {

QString CountryFlags::asset(const QString& countryCode) const {
  return countryFlagAsset(countryCode);
}

}  // namespace velmorin
