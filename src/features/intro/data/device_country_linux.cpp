#include "features/intro/data/device_country.h"

#include <QTimeZone>

namespace velmorin {

QString countryCodeOfSystemTimeZone() { return countryCodeOfTimeZone(QTimeZone::systemTimeZone()); }

}  // namespace velmorin
