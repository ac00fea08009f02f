#include "core/localization/app_locale.h"

#include <array>

namespace velmorin {
namespace {

struct LocaleRow {
  const char* code;
  const char* name;
  Qt::LayoutDirection direction;
};

constexpr std::array<LocaleRow, kAppLocaleCount> kLocales{{
    {"en", "English", Qt::LeftToRight},
    {"ar", "العربية", Qt::RightToLeft},
    {"bn", "বাংলা", Qt::LeftToRight},
    {"de", "Deutsch", Qt::LeftToRight},
    {"es", "Español", Qt::LeftToRight},
    {"fa", "فارسی", Qt::RightToLeft},
    {"fr", "Français", Qt::LeftToRight},
    {"hi", "हिन्दी", Qt::LeftToRight},
    {"id", "Bahasa Indonesia", Qt::LeftToRight},
    {"it", "Italiano", Qt::LeftToRight},
    {"ja", "日本語", Qt::LeftToRight},
    {"ko", "한국어", Qt::LeftToRight},
    {"nl", "Nederlands", Qt::LeftToRight},
    {"pl", "Polski", Qt::LeftToRight},
    {"pt", "Português", Qt::LeftToRight},
    {"ru", "Русский", Qt::LeftToRight},
    {"th", "ไทย", Qt::LeftToRight},
    {"tr", "Türkçe", Qt::LeftToRight},
    {"uk", "Українська", Qt::LeftToRight},
    {"ur", "اردو", Qt::RightToLeft},
    {"vi", "Tiếng Việt", Qt::LeftToRight},
    {"zh", "中文 (简体)", Qt::LeftToRight},
}};

const LocaleRow& row(AppLocale locale) { return kLocales[static_cast<std::size_t>(locale)]; }

}  // namespace

QString languageCode(AppLocale locale) { return QString::fromLatin1(row(locale).code); }

QString localeName(AppLocale locale) { return QString::fromUtf8(row(locale).name); }

QString localeName(const QString& languageCode) {
  if (auto locale = appLocaleFromName(languageCode)) return localeName(*locale);
  return QStringLiteral("Unknown");
}

Qt::LayoutDirection writingDirection(AppLocale locale) { return row(locale).direction; }

QString toString(AppLocale locale) { return QStringLiteral("AppLocale.") + languageCode(locale); }

std::optional<AppLocale> appLocaleFromName(const QString& name) {
  for (std::size_t i = 0; i < kLocales.size(); ++i) {
    if (name == QLatin1String(kLocales[i].code)) return static_cast<AppLocale>(i);
  }
  return std::nullopt;
}

const AppLocaleUtils& AppLocaleUtils::instance() {
  static const AppLocaleUtils utils;
  return utils;
}

AppLocaleUtils::AppLocaleUtils() {
  for (int i = 0; i < kAppLocaleCount; ++i) locales_.append(static_cast<AppLocale>(i));
}

QList<QLocale> AppLocaleUtils::supportedLocales() const {
  QList<QLocale> result;
  for (AppLocale locale : locales_) result.append(QLocale(languageCode(locale)));
  return result;
}

AppLocale AppLocaleUtils::findDeviceLocale() const { return findDeviceLocale(QLocale::system()); }

AppLocale AppLocaleUtils::findDeviceLocale(const QLocale& device) const {
  // Qt reports the current ISO 639 code (a legacy "in" reads as "id").
  const QString code = QLocale::languageToCode(device.language());
  return appLocaleFromName(code).value_or(AppLocale::en);
}

}  // namespace velmorin
