#pragma once

#include "core/localization/app_locale.h"

#include <QString>

namespace velmorin {

/// Makes the toolkit's own texts (the standard dialog buttons "OK", "Cancel", "Close", the names
/// of keys) speak `locale`: its translations are read from the toolkit's translation folder
/// (Debian: qt6-translations-l10n), replacing those of the language before. English, or a
/// language the toolkit has no translations for, leaves its English texts. Views bound with
/// qsTranslate() re-read them. Needs the application object.
void useToolkitTranslations(AppLocale locale);

/// The folder the toolkit's translations come from.
QString toolkitTranslationsFolder();

}  // namespace velmorin
