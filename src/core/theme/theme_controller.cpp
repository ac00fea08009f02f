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

ThemeController::ThemeController(ProviderContainer* container, SystemAppearance& appearance,
                                 QObject* parent)
    : QObject(parent), container_(container), appearance_(appearance) {
  if (container_) {
    modeSubscription_ =
        container_->listen(themePreferencesProvider, [this](AppThemeMode) { rebuild(); });
  }
  connect(&appearance_, &SystemAppearance::changed, this, &ThemeController::rebuild);
  rebuild();
}

AppThemeMode ThemeController::mode() const {
  return container_ ? container_->read(themePreferencesProvider) : memoryMode_;
}

QCoro::Task<> ThemeController::changeMode(AppThemeMode mode) {
  if (container_) {
    co_await container_->notifier(themePreferencesProvider).changeThemeMode(mode);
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
