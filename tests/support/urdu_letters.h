#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <array>

namespace velmorin::test {

/// Whether `family` draws Urdu's joining letters itself (heh goal and yeh barree among them,
/// which DejaVu Sans lacks): a letter left to another font stands apart from its neighbours.
inline bool drawsUrdusLetters(const QString& family) {
  static constexpr std::array<char32_t, 6> letters{0x06C1, 0x06D2, 0x0679, 0x06BA, 0x0627, 0x0644};
  const QRawFont font = QRawFont::fromFont(QFont(family));
  return std::all_of(letters.begin(), letters.end(),
                     [&](char32_t c) { return font.supportsCharacter(c); });
}

/// Whether an installed font draws them all.
inline bool urduFontInstalled() {
  const QStringList installed = QFontDatabase::families(QFontDatabase::Arabic);
  return std::any_of(installed.begin(), installed.end(), drawsUrdusLetters);
}

}  // namespace velmorin::test
