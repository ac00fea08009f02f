#include "utils/formatters.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace velmorin {

namespace {

// "0.##u": at most two decimals, no grouping, unit symbol right after the number.
QString formatAmount(std::int64_t amount) {
  static constexpr std::array<const char*, 9> kUnits{"B",   "KiB", "MiB", "GiB", "TiB",
                                                     "PiB", "EiB", "ZiB", "YiB"};
  double value = static_cast<double>(amount);
  std::size_t unit = 0;
  while (unit + 1 < kUnits.size() && value >= 1024.0) {
    value /= 1024.0;
    ++unit;
  }
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  QString number = locale.toString(value, 'f', 2);
  const QString zero(locale.zeroDigit());
  const QString point = locale.decimalPoint();
  if (number.contains(point)) {
    while (number.endsWith(zero)) number.chop(zero.size());
    if (number.endsWith(point)) number.chop(point.size());
  }
  return number + QLatin1String(kUnits[unit]);
}

// The locale's long date without the weekday and with the abbreviated month: the closest that
// QLocale offers to the date skeleton "yMMMd" ("MMM d, yyyy", "d. MMM yyyy", ...).
QString abbreviatedDateFormat(const QLocale& locale) {
  QString format = locale.dateFormat(QLocale::LongFormat);
  static const QRegularExpression weekdayFirst(QStringLiteral("^d{3,4}[\\s,\u060C]*"));
  static const QRegularExpression weekdayLast(QStringLiteral("[\\s,\u060C]*d{3,4}$"));
  format.remove(weekdayFirst);
  format.remove(weekdayLast);
  format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  return format;
}

}  // namespace

QString ByteFormatter::size(std::int64_t bytes) { return formatAmount(bytes); }

QString ByteFormatter::speed(std::int64_t bytesPerSecond) {
  return formatAmount(bytesPerSecond) + QStringLiteral("/s");
}

QString DateTimeFormatter::format(const QDateTime& time) {
  const QLocale locale;
  return locale.toString(time.date(), abbreviatedDateFormat(locale)) + u' ' +
         locale.toString(time.time(), QStringLiteral("HH:mm"));
}

QString obscureIp(const QString& ip) {
  if (ip.contains(u'.')) {
    const QStringList parts = ip.split(u'.');
    return parts.first() + QStringLiteral(".*.*.") + parts.last();
  }
  if (ip.contains(u':')) {
    QStringList groups = ip.split(u':');
    for (qsizetype i = 1; i < groups.size(); ++i) groups[i] = QString(groups[i].size(), u'*');
    return groups.join(u':');
  }
  return QStringLiteral("*.*.*.*");
}

}  // namespace velmorin
