#include "core/localization/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <optional>

namespace velmorin {

QString toolkitTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

void useToolkitTranslations(AppLocale locale) {
  static std::optional<AppLocale> current;
  static QTranslator* installed = nullptr;  // owned by the application object
  auto* app = QCoreApplication::instance();
  if (!app || current == locale) return;
  current = locale;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (locale == AppLocale::en) return;
  auto translator = std::make_unique<QTranslator>(app);
  // "qt" is the toolkit's catalogue that pulls in its modules' ones (qtbase, qtdeclarative, ...).
  if (!translator->load(QLocale(languageCode(locale)), QStringLiteral("qt"), QStringLiteral("_"),
                        toolkitTranslationsFolder()))
    return;
  installed = translator.release();
  QCoreApplication::installTranslator(installed);
}

}  // namespace velmorin
