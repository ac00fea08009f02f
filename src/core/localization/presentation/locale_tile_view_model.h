#pragma once

#include "core/state/presentation/view_model.h"

namespace velmorin {

/// View model of the language tile: the current language and the change of language.
class LocaleTileViewModel : public velmorin::ViewModel {
  Q_OBJECT
  QML_ELEMENT
  /// Language code of the current language ("en").
  Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)

 public:
  using ViewModel::ViewModel;

  QString locale() const { return locale_; }
  /// Makes the language with this code current and stores it; a failed write is logged.
  Q_INVOKABLE void changeLocale(const QString& code);

 Q_SIGNALS:
  void localeChanged();

 protected:
  void bind() override;

 private:
  QString locale_;
};

}  // namespace velmorin
