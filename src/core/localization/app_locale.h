#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmorin {

class Translations;

/// The interface languages, in the order of the language picker and of the supported-locale list.
enum class AppLocale : std::uint8_t {
  en,
  ar,
  bn,
  de,
  es,
  fa,
  fr,
  hi,
  id,
  it,
  ja,
  ko,
  nl,
  pl,
  pt,
  ru,
  th,
  tr,
  uk,
  ur,
  vi,
  zh
};

inline constexpr int kAppLocaleCount = 22;

/// The language code, equal to the value's name ("en", "ru", ...).
QString languageCode(AppLocale locale);
/// The language's own name, as the language picker shows it ("Deutsch", "中文 (简体)").
QString localeName(AppLocale locale);
/// The language's own name for a language code; "Unknown" for a code outside the 22.
QString localeName(const QString& languageCode);
/// Right to left for ar, fa and ur.
Qt::LayoutDirection writingDirection(AppLocale locale);
/// Readable text form: "AppLocale.en".
QString toString(AppLocale locale);
/// The value named `name` ("de"), or nothing for a name that is not a value (exact match).
std::optional<AppLocale> appLocaleFromName(const QString& name);

/// A new translation root of `locale` (a new root on every call).
std::shared_ptr<const Translations> buildTranslations(AppLocale locale);

/// The list of locales and the matching of the operating system's language.
class AppLocaleUtils {
 public:
  static const AppLocaleUtils& instance();

  AppLocale baseLocale() const { return AppLocale::en; }
  /// The 22 values in enumeration order.
  const QList<AppLocale>& locales() const { return locales_; }
  /// Toolkit locales of each value's language code alone, in enumeration order.
  QList<QLocale> supportedLocales() const;
  /// The value whose language code equals the device's (`QLocale::system()` when not given),
  /// else English. Script and country play no part: no value carries one.
  AppLocale findDeviceLocale() const;
  AppLocale findDeviceLocale(const QLocale& device) const;

 private:
  AppLocaleUtils();
  QList<AppLocale> locales_;
};

}  // namespace velmorin
