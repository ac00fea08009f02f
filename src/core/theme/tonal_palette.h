#pragma once

#include <QRgb>

namespace velmorin {

/// A hue and a colourfulness from which colours of any tone (perceived lightness, 0 black to
/// 100 white) are taken: the building block of a generated colour scheme.
///
/// Colours are worked out in CIE L*C*h (D65): the tone is L*, the hue and chroma are those of
/// L*a*b*. A tone keeps the palette's hue; its chroma is lowered where sRGB cannot show it.
class TonalPalette {
 public:
  TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}
  /// The hue and chroma of an sRGB colour.
  static TonalPalette of(QRgb colour);

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }

  /// The opaque sRGB colour of `tone` (0 to 100).
  QRgb tone(double tone) const;

 private:
  double hue_;
  double chroma_;
};

/// L* (0 to 100) of an sRGB colour.
double toneOf(QRgb colour);

}  // namespace velmorin
