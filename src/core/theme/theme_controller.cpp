#include "core/theme/theme_controller.h"

#include "core/theme/system_appearance.h"
#include "core/theme/theme_preferences.h"

namespace velmorin {
namespace {
QPointer<ThemeController>& sharedSlot() {
  static QPointer<ThemeController> slot;
  return slot;
}
}  // namespace

ThemeController::ThemeController(ThemePreferences* preferences, SystemAppearance& appearance,
                                 QObject* parent)
    : QObject(parent), preferences_(preferences), appearance_(appearance) {
  if (preferences_) {
    connect(preferences_, &ThemePreferences::modeChanged, this, &ThemeController::rebuild);
  }
  connect(&appearance_, &SystemAppearance::changed, this, &ThemeController::rebuild);
  rebuild();
}

AppThemeMode ThemeController::mode() const {
  return preferences_ ? preferences_->mode() : memoryMode_;
}

QCoro::Task<> ThemeController::changeMode(AppThemeMode mode) {
  if (preferences_) {
    co_await preferences_->changeThemeMode(mode);
  } else if (memoryMode_ != mode) {
    memoryMode_ = mode;
    rebuild();
  }
}

bool ThemeController::isDark() const { return appThemeModeIsDark(mode(), appearance_.isDark()); }

void ThemeController::rebuild() {
  std::optional<ColorScheme> light, dark;
  if (const auto accent = appearance_.accentColor()) {
    light = ColorScheme::fromSeed(*accent, ColorScheme::Brightness::light);
    dark = ColorScheme::fromSeed(*accent, ColorScheme::Brightness::dark);
  }
  theme_ = AppTheme(mode()).themeFor(appearance_.isDark(), light, dark);
  Q_EMIT changed();
}

ThemeController* ThemeController::shared() { return sharedSlot().data(); }
void ThemeController::setShared(ThemeController* controller) { sharedSlot() = controller; }

}  // namespace velmorin
