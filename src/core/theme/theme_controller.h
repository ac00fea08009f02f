#pragma once

#include "core/state/provider_container.h"
#include "core/theme/app_theme.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

namespace velmorin {

class SystemAppearance;

/// The theme the views show now: the chosen mode's theme, built from the desktop's accent
/// colour where it gives one (else from the seed colour), following the desktop's darkness in
/// `system` mode. Changes when the mode or the desktop's appearance changes.
///
/// The mode is themePreferencesProvider of `container`; without a container (the component
/// gallery, views under test) it is kept in memory, starting at `dark`.
class ThemeController : public QObject {
  Q_OBJECT

 public:
  ThemeController(ProviderContainer* container, SystemAppearance& appearance,
                  QObject* parent = nullptr);

  AppThemeMode mode() const;
  /// Chooses a mode: stored through themePreferencesProvider, or kept in memory.
  QCoro::Task<> changeMode(AppThemeMode mode);
  bool isDark() const;
  const ThemeData& theme() const { return theme_; }

  /// The controller the application's views follow; nothing until one is set.
  static ThemeController* shared();
  static void setShared(ThemeController* controller);

 Q_SIGNALS:
  void changed();

 private:
  void rebuild();

  ProviderContainer* container_;
  ProviderSubscription modeSubscription_;
  SystemAppearance& appearance_;
  AppThemeMode memoryMode_ = AppThemeMode::dark;
  ThemeData theme_;
};

}  // namespace velmorin
