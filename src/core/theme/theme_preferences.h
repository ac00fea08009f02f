#pragma once

#include "core/logger/layer_loggers.h"
#include "core/theme/app_theme_mode.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace velmorin {

class PreferenceStore;

/// The chosen theme mode: read once from "theme_mode" of the loaded preference store when made
/// (nothing stored, or anything that is not a mode's name, gives `dark`), then changed only
/// through changeThemeMode().
class ThemePreferences : public QObject, public AppLogger {
  Q_OBJECT

 public:
  explicit ThemePreferences(PreferenceStore& store, QObject* parent = nullptr);

  AppThemeMode mode() const { return mode_; }

  /// Shows `mode` at once, then stores its name and waits for the store. A failed write is
  /// logged and leaves the new mode in place for this run; the next start reads what the store
  /// holds.
  QCoro::Task<> changeThemeMode(AppThemeMode mode);

  /// The stored mode of `store`, as the boot screens read it before anything else exists.
  static AppThemeMode read(const PreferenceStore& store);

 Q_SIGNALS:
  void modeChanged();

 private:
  PreferenceStore& store_;
  AppThemeMode mode_;
};

}  // namespace velmorin
