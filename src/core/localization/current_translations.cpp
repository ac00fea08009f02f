#include "core/localization/current_translations.h"

#include "core/localization/toolkit_translations.h"
#include "core/localization/translations.h"

#include <QGuiApplication>

namespace velmorin {

CurrentTranslations& CurrentTranslations::instance() {
  static CurrentTranslations* current = new CurrentTranslations;  // lives until the process ends
  return *current;
}

CurrentTranslations::CurrentTranslations() : root_(Translations::build()) {}

AppLocale CurrentTranslations::locale() const { return root_->locale(); }

void CurrentTranslations::setRoot(std::shared_ptr<const Translations> root) {
  if (!root || root == root_) return;
  root_ = std::move(root);
  QGuiApplication::setLayoutDirection(writingDirection(root_->locale()));
  useToolkitTranslations(root_->locale());
  Q_EMIT changed();
}

}  // namespace velmorin
