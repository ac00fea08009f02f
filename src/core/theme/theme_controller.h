#pragma once

#include "core/theme/app_theme.h"

#include <QObject>
#include <QPointer>

namespace velmorin {

class SystemAppearance;
class ThemePreferences;

/// The theme the views show now: the chosen mode's theme, built from the desktop's accent
/// colour where it gives one (else from the seed colour), following the desktop's darkness in
/// `system` mode. Changes when the mode or the desktop's appearance changes.
class ThemeController : public QObject {
  Q_OBJECT

 public:
  ThemeController(ThemePreferences& preferences, SystemAppearance& appearance,
                  QObject* parent = nullptr);

  ThemePreferences& preferences() const { return preferences_; }
  AppThemeMode mode() const;
  bool isDark() const;
  const ThemeData& theme() const { return theme_; }

  /// The controller the application's views follow; nothing until one is set.
  static ThemeController* shared();
  static void setShared(ThemeController* controller);

 Q_SIGNALS:
  void changed();

 private:
  void rebuild();

  ThemePreferences& preferences_;
  SystemAppearance& appearance_;
  ThemeData theme_;
};

}  // namespace velmorin
