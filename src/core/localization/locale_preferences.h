#pragma once

// The chosen interface language and the translation root the running application shows.
//
//   container.read(translationsProvider)->settings().general().locale()
//   co_await container.notifier(localePreferencesProvider).changeLocale(AppLocale::de);

#include "core/localization/app_locale.h"
#include "core/logger/layer_loggers.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

#include <QCoroTask>

#include <memory>

namespace velmorin {

class Translations;

/// The current interface language: the saved "locale", the device's language when none is saved,
/// English (with an error logged) when the saved text names no locale. Needs the loaded
/// preference store.
class LocalePreferences : public Notifier<AppLocale>, public AppLogger {
 public:
  AppLocale build() override;
  /// Makes `locale` current at once, then stores its name under "locale". A failing write fails
  /// the call; the new language stays current for the rest of the run.
  QCoro::Task<> changeLocale(AppLocale locale);
};

inline const auto localePreferencesProvider =
    NotifierProvider<LocalePreferences>("localePreferencesProvider");

/// The translation root of the current language; a new root for each change of language.
std::shared_ptr<const Translations> buildCurrentTranslations(Ref& ref);
inline const auto translationsProvider =
    Provider<std::shared_ptr<const Translations>>("translationsProvider", buildCurrentTranslations);

/// Keeps CurrentTranslations (and so QML's `I18n`) on the root of translationsProvider for as
/// long as the subscription lives. The application root holds it for the run.
[[nodiscard]] ProviderSubscription followTranslations(ProviderContainer& container);

}  // namespace velmorin
