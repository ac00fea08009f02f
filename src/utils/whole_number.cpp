#include "utils/whole_number.h"

#include <QString>

#include <limits>

namespace velmorin {

std::optional<qint64> parseWholeNumber(QStringView text) {
  text = text.trimmed();
  bool negative = false;
  if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
    negative = text[0] == u'-';
    text = text.sliced(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    text = text.sliced(2);
  }
  if (text.isEmpty()) return std::nullopt;

  // The magnitude may reach 2^63 only for a negative number.
  const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
  quint64 magnitude = 0;
  for (const QChar c : text) {
    const int digit =
        base == 16 ? hexDigitValue(c) : (c >= u'0' && c <= u'9' ? c.unicode() - '0' : -1);
    if (digit < 0) return std::nullopt;
    if (magnitude > (limit - quint64(digit)) / quint64(base)) return std::nullopt;
    magnitude = magnitude * quint64(base) + quint64(digit);
  }
  if (!negative) return qint64(magnitude);
  return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}

int hexDigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace velmorin
