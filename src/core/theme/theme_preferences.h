#pragma once

#include "core/theme/app_theme_mode.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace velmorin {

class TextPreferenceStore;

/// The chosen theme mode: read once from "theme_mode" when made (nothing stored, or a name that
/// is no mode, gives `dark`), then changed only through changeThemeMode().
class ThemePreferences : public QObject {
  Q_OBJECT

 public:
  explicit ThemePreferences(TextPreferenceStore& store, QObject* parent = nullptr);

  AppThemeMode mode() const { return mode_; }

  /// Shows `mode` at once, then stores its name and waits for the store. A failed write
  /// throws from the task and leaves the new mode in place for this run.
  QCoro::Task<> changeThemeMode(AppThemeMode mode);

 Q_SIGNALS:
  void modeChanged();

 private:
  TextPreferenceStore& store_;
  AppThemeMode mode_;
};

}  // namespace velmorin
