#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace velmorin {

/// Sizes and rates in IEC units (B, KiB, MiB ... YiB): the number with at most two decimals in
/// the default locale's number format, directly followed by the unit ("1.5KiB", "2KiB/s").
struct ByteFormatter {
  static QString size(std::int64_t bytes);
  static QString speed(std::int64_t bytesPerSecond);
};

/// Date and time as the sessions list shows them, in the default locale: abbreviated month, day
/// and year, then 24-hour hours and minutes ("Dec 14, 2026 14:05" in English).
struct DateTimeFormatter {
  static QString format(const QDateTime& time);
};

/// Masks an IP address: "203.*.*.5" for IPv4, every group but the first starred for IPv6
/// ("2001:***::*"), "*.*.*.*" for anything else.
QString obscureIp(const QString& ip);

}  // namespace velmorin
