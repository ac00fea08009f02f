#include "core/localization/locale_preference.h"

#include "core/logger/logger.h"
#include "core/preferences/preference_store.h"

#include <stdexcept>

namespace velmorin {

AppLocale readLocalePreference(const PreferenceStore& store, const Logger& logger,
                               const QLocale& device) {
  const auto saved = store.get(QString::fromLatin1(kLocalePreferenceKey));
  if (!saved) return AppLocaleUtils::instance().findDeviceLocale(device);
  const QString* name = std::get_if<QString>(&*saved);
  if (name) {
    if (auto locale = appLocaleFromName(*name)) return *locale;
  }
  const QString text = name ? *name : preferenceKindName(*saved);
  logger.error(
      QStringLiteral("error setting locale: [") + text + QStringLiteral("]"),
      AnyError::of(std::invalid_argument("no AppLocale value is named " + text.toStdString())));
  return AppLocale::en;
}

QCoro::Task<> writeLocalePreference(PreferenceStore& store, AppLocale locale) {
  const QString key = QString::fromLatin1(kLocalePreferenceKey);
  const bool stored = co_await store.setString(key, languageCode(locale));
  if (!stored) throw PreferenceStoreError("the interface language could not be stored");
}

}  // namespace velmorin
