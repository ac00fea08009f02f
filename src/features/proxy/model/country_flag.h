#pragma once

#include <QString>

namespace velmorin {

/// The round flag artwork of a two-letter country code (any letter case), as an asset path
/// ("assets/images/round_flags/de.svg"). The code "ir" shows the "ir-shir" artwork. Anything but
/// two ASCII letters, and a code without artwork, gives the neutral placeholder; the path is only
/// ever made of the two letters.
QString countryFlagAsset(const QString& countryCode);

}  // namespace velmorin
