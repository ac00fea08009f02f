#pragma once

#include <QStringView>

#include <optional>

namespace velmorin {

/// Whole-number syntax of share links and server ids: white space around is ignored, then an
/// optional "+" or "-", then decimal digits or "0x"/"0X" and hexadecimal digits (ASCII only),
/// within the signed 64-bit range. Nothing for any other text.
std::optional<qint64> parseWholeNumber(QStringView text);

/// Value of an ASCII hexadecimal digit, or -1.
int hexDigitValue(QChar c);

}  // namespace velmorin
