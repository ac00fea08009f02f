#include "core/model/optional_range.h"

#include <QHashFunctions>
#include <QStringList>

#include <limits>

namespace velmorin {

namespace {

// A decimal integer with optional surrounding blanks and an optional "+" sign; the minus sign
// never reaches here because it separates the parts.
int readBound(const QString& part) {
  const QString text = part.trimmed();
  qsizetype i = text.startsWith(u'+') ? 1 : 0;
  if (i >= text.size()) {
    throw OptionalRangeFormatError("Invalid number: \"" + part.toStdString() + "\"");
  }
  qint64 value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (c < u'0' || c > u'9') {
      throw OptionalRangeFormatError("Invalid number: \"" + part.toStdString() + "\"");
    }
    value = value * 10 + (c - u'0');
    if (value > std::numeric_limits<int>::max()) {
      throw OptionalRangeFormatError("Number out of range: \"" + part.toStdString() + "\"");
    }
  }
  return static_cast<int>(value);
}

}  // namespace

QString OptionalRange::format() const {
  QStringList parts;
  if (min) parts << QString::number(*min);
  if (max) parts << QString::number(*max);
  return parts.join(u'-');
}

OptionalRange OptionalRange::parse(const QString& text, bool allowEmpty) {
  const QStringList parts = text.split(u'-');
  switch (parts.size()) {
    case 1:
      if (parts[0].isEmpty() && allowEmpty) return {};
      return {readBound(parts[0]), std::nullopt};
    case 2:
      return {readBound(parts[0]), readBound(parts[1])};
    default:
      throw OptionalRangeFormatError("Invalid range: " + text.toStdString());
  }
}

size_t qHash(const OptionalRange& range, size_t seed) noexcept {
  return qHashMulti(seed, range.min.has_value(), range.min.value_or(0), range.max.has_value(),
                    range.max.value_or(0));
}

}  // namespace velmorin
