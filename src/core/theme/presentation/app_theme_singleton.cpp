#include "core/theme/presentation/app_theme_singleton.h"

#include "core/localization/current_translations.h"
#include "core/localization/translation_table.h"
#include "core/localization/translations.h"
#include "core/platform/emoji_fallback.h"
#include "core/theme/system_appearance.h"
#include "core/theme/theme_controller.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QJSEngine>
#include <QRawFont>

#include <algorithm>
#include <map>

namespace velmorin {

namespace {

// The theme's family as text can be drawn in. On Linux the name "Emoji" is the desktop's alias
// of its colour emoji font, which has no letters or digits (an IP address came out as thin
// stand-in glyphs): such a family gives way to the application's font, whose fallback still
// draws emoji in colour.
QString latinFamily(const QString& family) {
  const QString resolved = QFontInfo(QFont(family)).family();
  if (QFontDatabase::writingSystems(resolved).contains(QFontDatabase::Latin)) return family;
  return QGuiApplication::font().family();
}

// The interface language's letters that join their neighbours (Arabic script, in Arabic, Persian
// and Urdu): each once, in their texts' order.
QList<char32_t> joiningLetters(const Translations& texts) {
  QList<char32_t> letters;
  for (int i = 0; i < i18n::keyCount(); ++i) {
    if (i18n::keyInfo(i).kind != i18n::KeyKind::text) continue;
    for (const char32_t c : texts.textAt(i).toUcs4())
      if (QChar::script(c) == QChar::Script_Arabic && QChar::isLetter(c) && !letters.contains(c))
        letters << c;
  }
  return letters;
}

bool drawsAll(const QString& family, const QList<char32_t>& letters) {
  const QRawFont font = QRawFont::fromFont(QFont(family));
  return font.isValid() && std::all_of(letters.begin(), letters.end(),
                                       [&](char32_t c) { return font.supportsCharacter(c); });
}

// `family`, unless it draws only part of the joining letters of the language: a letter missing
// from it comes from another font and stands unjoined beside its neighbours (DejaVu Sans, the
// fallback of Arabic script, has no heh goal, which Urdu writes everywhere). Then the first
// family that draws them all, sans-serif faces first.
QString joiningFamily(const QString& family, const QList<char32_t>& letters) {
  if (letters.isEmpty() || drawsAll(family, letters)) return family;
  QStringList candidates = QFontDatabase::families(QFontDatabase::Arabic);
  std::stable_partition(candidates.begin(), candidates.end(), [](const QString& name) {
    return name.contains(QLatin1String("Sans")) && !name.contains(QLatin1String("Mono"));
  });
  for (const QString& candidate : candidates)
    if (drawsAll(candidate, letters)) return candidate;
  return family;
}

}  // namespace

struct AppThemeSingleton::Fallback {
  DesktopAppearance appearance;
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
  // The family follows the interface language.
  connect(&CurrentTranslations::instance(), &CurrentTranslations::changed, this,
          &AppThemeSingleton::changed);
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
  // Fonts do not change while the client runs: one choice per language.
  static std::map<AppLocale, QString> chosen;
  const CurrentTranslations& current = CurrentTranslations::instance();
  const auto known = chosen.find(current.locale());
  if (known != chosen.end()) return known->second;
  const QString family =
      joiningFamily(latinFamily(controller_->theme().fontFamily), joiningLetters(current.t()));
  preferColourEmoji(family);
  chosen.emplace(current.locale(), family);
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
