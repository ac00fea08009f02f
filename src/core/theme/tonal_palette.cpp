#include "core/theme/tonal_palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velmorin {
namespace {

// D65 white point.
constexpr double kWhite[3] = {95.047, 100.0, 108.883};

double linearised(int channel) {
  const double c = channel / 255.0;
  return 100.0 * (c <= 0.040449936 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

double gammaCorrected(double linear) {
  const double c = linear / 100.0;
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double labF(double t) {
  constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
  return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

double labInvF(double ft) {
  constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
  const double ft3 = ft * ft * ft;
  return ft3 > e ? ft3 : (116.0 * ft - 16.0) / k;
}

std::array<double, 3> labOf(QRgb colour) {
  const double r = linearised(qRed(colour)), g = linearised(qGreen(colour)),
               b = linearised(qBlue(colour));
  const double x = 0.41233895 * r + 0.35762064 * g + 0.18051042 * b;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = 0.01932141 * r + 0.11916382 * g + 0.95034478 * b;
  const double fx = labF(x / kWhite[0]), fy = labF(y / kWhite[1]), fz = labF(z / kWhite[2]);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// The linear sRGB channels (0 to 1) of an L*a*b* colour; outside [0, 1] when sRGB cannot show it.
std::array<double, 3> linearRgbOf(double l, double a, double b) {
  const double fy = (l + 16.0) / 116.0;
  const double x = labInvF(fy + a / 500.0) * kWhite[0];
  const double y = labInvF(fy) * kWhite[1];
  const double z = labInvF(fy - b / 200.0) * kWhite[2];
  return {(3.2413774792388685 * x - 1.5376652402851851 * y - 0.49885366846268053 * z) / 100.0,
          (-0.9691452513005321 * x + 1.8758853451067872 * y + 0.04156585616912061 * z) / 100.0,
          (0.05562093689691305 * x - 0.20395524564742123 * y + 1.0571799111220335 * z) / 100.0};
}

bool inGamut(const std::array<double, 3>& rgb) {
  constexpr double eps = 1e-6;
  return std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= -eps && c <= 1 + eps; });
}

int toChannel(double linear) {
  return std::clamp(static_cast<int>(std::lround(gammaCorrected(linear * 100.0) * 255.0)), 0, 255);
}

}  // namespace

double toneOf(QRgb colour) { return labOf(colour)[0]; }

TonalPalette TonalPalette::of(QRgb colour) {
  const auto [l, a, b] = labOf(colour);
  double hue = std::atan2(b, a) * 180.0 / std::numbers::pi;
  if (hue < 0) hue += 360.0;
  return TonalPalette(hue, std::hypot(a, b));
}

QRgb TonalPalette::tone(double tone) const {
  tone = std::clamp(tone, 0.0, 100.0);
  const double rad = hue_ * std::numbers::pi / 180.0;
  const auto rgbAt = [&](double chroma) {
    return linearRgbOf(tone, chroma * std::cos(rad), chroma * std::sin(rad));
  };
  // The most colourful chroma not above the palette's that sRGB can show at this tone.
  double chroma = chroma_;
  if (!inGamut(rgbAt(chroma))) {
    double lo = 0.0, hi = chroma_;
    for (int i = 0; i < 24; ++i) {
      const double mid = (lo + hi) / 2.0;
      (inGamut(rgbAt(mid)) ? lo : hi) = mid;
    }
    chroma = lo;
  }
  const auto rgb = rgbAt(chroma);
  return qRgb(toChannel(rgb[0]), toChannel(rgb[1]), toChannel(rgb[2]));
}

}  // namespace velmorin
