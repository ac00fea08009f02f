#pragma once

#include "core/theme/presentation/color_scheme_object.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QStringList>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace velmorin {

class ThemeController;

/// The current theme for QML, one instance per engine, following ThemeController::shared()
/// (or a dark theme of its own where none is shared, as in tests):
///
///   ApplicationWindow {
///       Material.theme: Theme.materialTheme       // Material.Light or Material.Dark
///       Material.primary: Theme.materialPrimary
///       Material.accent: Theme.materialAccent
///       Material.background: Theme.materialBackground
///       Material.foreground: Theme.materialForeground
///       font.family: Theme.fontFamily
///   }
///   Rectangle { color: Theme.colors.surfaceContainer }   // any role of the colour scheme
///   Theme.setMode("black")                                // the user's choice, stored
class AppThemeSingleton : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON
  /// "system", "light", "dark" or "black".
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  Q_PROPERTY(QStringList modes READ modes CONSTANT)
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  /// Every role of the colour scheme (primary, onPrimary, surfaceContainerHigh ...).
  Q_PROPERTY(velmorin::ColorSchemeObject* colors READ colors CONSTANT)
  Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)
  Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY changed)
  Q_PROPERTY(QColor connectionIdle READ connectionIdle NOTIFY changed)
  Q_PROPERTY(QColor connectionConnected READ connectionConnected NOTIFY changed)
  // What the Material style of Qt Quick Controls is fed.
  Q_PROPERTY(int materialTheme READ materialTheme NOTIFY changed)
  Q_PROPERTY(QColor materialPrimary READ materialPrimary NOTIFY changed)
  Q_PROPERTY(QColor materialAccent READ materialAccent NOTIFY changed)
  Q_PROPERTY(QColor materialBackground READ pageBackground NOTIFY changed)
  Q_PROPERTY(QColor materialForeground READ materialForeground NOTIFY changed)

 public:
  /// Follows `controller`, or a dark theme of its own when it is null.
  AppThemeSingleton(ThemeController* controller, QObject* parent);
  ~AppThemeSingleton() override;
  static AppThemeSingleton* create(QQmlEngine* qmlEngine, QJSEngine* engine);

  QString mode() const;
  QStringList modes() const;
  bool dark() const;
  ColorSchemeObject* colors() const { return colors_; }
  QColor pageBackground() const;
  QString fontFamily() const;
  QColor connectionIdle() const;
  QColor connectionConnected() const;
  int materialTheme() const;
  QColor materialPrimary() const;
  QColor materialAccent() const;
  QColor materialForeground() const;

  /// Chooses and stores a mode by name; a name that is no mode is ignored.
  Q_INVOKABLE void setMode(const QString& mode);
  /// The translation key of a mode's display text.
  Q_INVOKABLE QString modeTextKey(const QString& mode) const;

 Q_SIGNALS:
  void changed();

 private:
  void refresh();

  struct Fallback;
  std::unique_ptr<Fallback> fallback_;  // a theme of its own where none is shared
  ThemeController* controller_;
  ColorSchemeObject* colors_;
};

}  // namespace velmorin
