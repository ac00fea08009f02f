#include "core/theme/presentation/app_theme_singleton.h"

#include "core/theme/system_appearance.h"
#include "core/theme/theme_controller.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QJSEngine>

namespace velmorin {

namespace {
// The theme's family as text can be drawn in. On Linux the name "Emoji" is the desktop's alias
// of its colour emoji font, which has no letters or digits (an IP address came out as thin
// stand-in glyphs): such a family gives way to the application's font, whose fallback still
// draws emoji in colour.
QString drawableFamily(const QString& family) {
  const QString resolved = QFontInfo(QFont(family)).family();
  if (QFontDatabase::writingSystems(resolved).contains(QFontDatabase::Latin)) return family;
  return QGuiApplication::font().family();
}
}  // namespace

struct AppThemeSingleton::Fallback {
  PortalAppearance appearance;
  ThemeController controller{nullptr, appearance};
};

AppThemeSingleton::AppThemeSingleton(ThemeController* controller, QObject* parent)
    : QObject(parent), colors_(new ColorSchemeObject(this)) {
  if (!controller) {
    fallback_ = std::make_unique<Fallback>();
    controller = &fallback_->controller;
  }
  controller_ = controller;
  connect(controller_, &ThemeController::changed, this, &AppThemeSingleton::refresh);
  refresh();
}

AppThemeSingleton::~AppThemeSingleton() = default;

AppThemeSingleton* AppThemeSingleton::create(QQmlEngine*, QJSEngine* engine) {
  return new AppThemeSingleton(ThemeController::shared(), engine);
}

void AppThemeSingleton::refresh() {
  colors_->setScheme(controller_->theme().scheme);
  Q_EMIT changed();
}

QString AppThemeSingleton::mode() const { return appThemeModeName(controller_->mode()); }

QStringList AppThemeSingleton::modes() const {
  QStringList names;
  for (AppThemeMode m : kAppThemeModes) names << appThemeModeName(m);
  return names;
}

bool AppThemeSingleton::dark() const { return controller_->isDark(); }
QColor AppThemeSingleton::pageBackground() const {
  return QColor::fromRgba(controller_->theme().pageBackground);
}
QString AppThemeSingleton::fontFamily() const {
  static const QString family = drawableFamily(controller_->theme().fontFamily);
  return family;
}
QColor AppThemeSingleton::connectionIdle() const {
  return QColor::fromRgba(controller_->theme().connectionButton.idleColor);
}
QColor AppThemeSingleton::connectionConnected() const {
  return QColor::fromRgba(controller_->theme().connectionButton.connectedColor);
}

// Material.Light is 0 and Material.Dark is 1.
int AppThemeSingleton::materialTheme() const { return dark() ? 1 : 0; }
QColor AppThemeSingleton::materialPrimary() const {
  return QColor::fromRgba(controller_->theme().scheme.primary);
}
QColor AppThemeSingleton::materialAccent() const {
  return QColor::fromRgba(controller_->theme().scheme.primary);
}
QColor AppThemeSingleton::materialForeground() const {
  return QColor::fromRgba(controller_->theme().scheme.onSurface);
}

void AppThemeSingleton::setMode(const QString& mode) {
  if (!modes().contains(mode)) return;
  // Shows at once; the store's write runs on by itself.
  controller_->changeMode(appThemeModeFromName(mode));
}

QString AppThemeSingleton::modeTextKey(const QString& mode) const {
  return appThemeModeTextKey(appThemeModeFromName(mode));
}

}  // namespace velmorin
