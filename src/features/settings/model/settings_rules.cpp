#include "features/settings/model/settings_rules.h"

#include "core/utils/validators.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmorin {

using namespace std::chrono;

int urlTestSliderStart(milliseconds interval) {
  const auto minutes = duration_cast<std::chrono::minutes>(interval).count();
  return int(std::clamp<qint64>(minutes, kUrlTestSliderMin, kUrlTestSliderMax));
}

milliseconds urlTestIntervalOfSlider(double position) {
  return std::chrono::minutes(qint64(std::trunc(position)));
}

std::optional<qint64> portOfInput(const QString& text) {
  if (!isPort(text)) return std::nullopt;
  return text.toLongLong();
}

PerAppTileAction perAppSwitchToggled(bool on) {
  if (on) return {.store = PerAppProxyMode::exclude, .openPage = true};
  return {.store = PerAppProxyMode::off, .openPage = false};
}

PerAppTileAction perAppTileTapped(PerAppProxyMode current) {
  if (current == PerAppProxyMode::off) return {.store = PerAppProxyMode::exclude, .openPage = true};
  return {.store = std::nullopt, .openPage = true};
}

QString approximateDuration(milliseconds duration, const QString& languageCode) {
  struct Unit {
    qint64 millis;
    icu::MeasureUnit* (*create)(UErrorCode&);
  };
  static const Unit kUnits[] = {{86'400'000, &icu::MeasureUnit::createDay},
                                {3'600'000, &icu::MeasureUnit::createHour},
                                {60'000, &icu::MeasureUnit::createMinute},
                                {1'000, &icu::MeasureUnit::createSecond}};
  const qint64 ms = std::max<qint64>(0, duration.count());
  const Unit* unit = &kUnits[3];
  for (const Unit& candidate : kUnits) {
    if (ms >= candidate.millis) {
      unit = &candidate;
      break;
    }
  }
  const qint64 count = qint64(std::llround(double(ms) / double(unit->millis)));

  UErrorCode status = U_ZERO_ERROR;
  const QByteArray language = languageCode.toLatin1();
  icu::MeasureFormat format(icu::Locale(language.constData()), UMEASFMT_WIDTH_WIDE, status);
  icu::MeasureUnit* measureUnit = unit->create(status);  // adopted by the measure
  if (U_FAILURE(status)) {
    delete measureUnit;
    return QString::number(count);
  }
  const icu::Measure measure(icu::Formattable(int64_t(count)), measureUnit, status);
  icu::UnicodeString text;
  icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
  format.formatMeasures(&measure, 1, text, position, status);
  if (U_FAILURE(status)) return QString::number(count);
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace velmorin
