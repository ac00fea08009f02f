#pragma once

#include <QString>

namespace velmorin {

/// The English name of an ISO 3166-1 alpha-2 code in any case ("de" -> "Germany"); the code
/// itself, unchanged, when it is not in the table.
QString getCountryName(const QString& code);

}  // namespace velmorin
