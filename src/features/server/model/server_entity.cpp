#include "features/server/model/server_entity.h"

#include <cctype>
#include <limits>
#include <optional>

namespace velmorin {

namespace {

/// A whole number: trimmed, optional sign, decimal digits or "0x"/"0X" and hex digits, in range.
std::optional<qint64> readWholeNumber(const QString& text) {
  QStringView rest = QStringView(text).trimmed();
  bool negative = false;
  if (!rest.isEmpty() && (rest.front() == u'+' || rest.front() == u'-')) {
    negative = rest.front() == u'-';
    rest = rest.mid(1);
  }
  int base = 10;
  if (rest.size() > 2 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X')) {
    base = 16;
    rest = rest.mid(2);
  }
  if (rest.isEmpty()) return std::nullopt;
  for (const QChar c : rest) {
    const bool digit = base == 10 ? c.isDigit() && c.unicode() < 128 : isxdigit(c.unicode()) && c.unicode() < 128;
    if (!digit) return std::nullopt;
  }
  // The magnitude may be one past the positive limit when negative.
  bool ok = false;
  const qulonglong magnitude = rest.toULongLong(&ok, base);
  if (!ok) return std::nullopt;
  constexpr qulonglong kMax = static_cast<qulonglong>(std::numeric_limits<qint64>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<qint64>(magnitude);
}

}  // namespace

const ServerEntity& ServerEntity::automatic() {
  static const ServerEntity entity(kAutoId, QString(), QString(), QString());
  return entity;
}

bool ServerEntity::isPremium() const {
  const auto number = readWholeNumber(id_);
  return number && *number <= 99;
}

size_t qHash(const ServerEntity& server, size_t seed) {
  return qHashMulti(seed, server.id(), server.country(), server.city(), server.url());
}

}  // namespace velmorin
