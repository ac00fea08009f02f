#include "core/utils/text_direction.h"

namespace velmorin {

Qt::LayoutDirection textDirection(const QString& text) {
  int rtlWords = 0;
  int strongWords = 0;
  bool inWord = false;
  bool wordDecided = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t code = text.at(i).unicode();
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      ++i;
    }
    if (QChar::isSpace(code)) {
      inWord = false;
      continue;
    }
    if (!inWord) {
      inWord = true;
      wordDecided = false;
    }
    if (wordDecided) continue;
    // A word counts by its first strongly directional character.
    switch (QChar::direction(code)) {
      case QChar::DirR:
      case QChar::DirAL:
        ++rtlWords;
        ++strongWords;
        wordDecided = true;
        break;
      case QChar::DirL:
        ++strongWords;
        wordDecided = true;
        break;
      default:
        break;
    }
  }
  return strongWords > 0 && rtlWords * 10 > strongWords * 4 ? Qt::RightToLeft : Qt::LeftToRight;
}

std::optional<Qt::LayoutDirection> fieldTextDirection(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return textDirection(text);
}

}  // namespace velmorin
