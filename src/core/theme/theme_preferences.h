#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/notifier.h"
#include "core/theme/app_theme_mode.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velmorin {

class PreferenceStore;

/// The chosen theme mode: read from "theme_mode" of the loaded preference store
/// (sharedPreferencesProvider, which must be loaded) when first built (nothing stored, or
/// anything that is not a mode's name, gives `dark`), then changed only through
/// changeThemeMode().
///
///   AppThemeMode mode = container.read(themePreferencesProvider);
///   co_await container.notifier(themePreferencesProvider).changeThemeMode(AppThemeMode::black);
class ThemePreferences : public Notifier<AppThemeMode>, public AppLogger {
 public:
  AppThemeMode build() override;

  /// Publishes `mode` at once, then stores its name and waits for the store. A failed write is
  /// logged and leaves the new mode in place for this run; the next start reads what the store
  /// holds.
  QCoro::Task<> changeThemeMode(AppThemeMode mode);

  /// The stored mode of `store`, as the boot screens read it before the container exists.
  static AppThemeMode read(const PreferenceStore& store);

 private:
  std::shared_ptr<PreferenceStore> store_;
};

/// The theme mode the application shows; kept for the run.
inline const auto themePreferencesProvider =
    NotifierProvider<ThemePreferences>("themePreferencesProvider");

}  // namespace velmorin
