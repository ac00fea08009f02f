#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace velmorin::test {

/// The contrast ratio of two opaque colours by their relative luminance (1 to 21).
inline double contrastRatio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// `top` drawn over the opaque `below`.
inline QColor drawnOver(const QColor& top, const QColor& below) {
  const double a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a),
                          top.greenF() * a + below.greenF() * (1 - a),
                          top.blueF() * a + below.blueF() * (1 - a));
}

}  // namespace velmorin::test
