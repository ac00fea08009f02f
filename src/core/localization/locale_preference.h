#pragma once

#include "core/localization/app_locale.h"

#include <QCoroTask>
#include <QLocale>

namespace velmorin {

class Logger;
class PreferenceStore;

/// Preference key of the chosen interface language: the name of an AppLocale value ("de").
/// Absent until a language is chosen.
inline constexpr char kLocalePreferenceKey[] = "locale";

/// The interface language from the loaded store: the saved locale; the device's language when
/// none is saved; English when the saved text is not a locale's name (logged at error level on
/// `logger` as "error setting locale: [<text>]"). Never changes the stored text.
AppLocale readLocalePreference(const PreferenceStore& store, const Logger& logger,
                               const QLocale& device = QLocale::system());

/// Stores the name of `locale` under "locale"; fails when the store cannot hold it.
QCoro::Task<> writeLocalePreference(PreferenceStore& store, AppLocale locale);

}  // namespace velmorin
