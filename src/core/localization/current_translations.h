#pragma once

#include "core/localization/app_locale.h"

#include <QObject>

#include <memory>

namespace velmorin {

class Translations;

/// The translation root the views of the running application show, as one process-wide value
/// (the QML singleton `I18n` follows it). Setting a root also sets the interface's writing
/// direction (right to left for ar, fa and ur) and the language of the toolkit's own texts.
/// Starts with an English root.
class CurrentTranslations : public QObject {
  Q_OBJECT

 public:
  static CurrentTranslations& instance();

  const Translations& t() const { return *root_; }
  std::shared_ptr<const Translations> root() const { return root_; }
  AppLocale locale() const;

  /// Makes `root` current; every view re-reads its texts.
  void setRoot(std::shared_ptr<const Translations> root);

 Q_SIGNALS:
  void changed();

 private:
  CurrentTranslations();
  std::shared_ptr<const Translations> root_;
};

}  // namespace velmorin
