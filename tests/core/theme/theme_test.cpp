#include "core/localization/translations.h"
#include "core/logger/log_printers.h"
#include "core/logger/log_root.h"
#include "core/preferences/preference_store.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/async_provider.h"
#include "core/theme/app_theme.h"
#include "core/theme/presentation/app_theme_singleton.h"
#include "core/theme/system_appearance.h"
#include "core/theme/theme_controller.h"
#include "core/theme/theme_preferences.h"
#include "core/theme/tonal_palette.h"
#include "support/wait.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace velmorin {
namespace {

// A container whose preference store lives in a folder of its own, loaded.
struct TestContainer {
  explicit TestContainer(QString folderPath = {})
      : folder(folderPath.isEmpty() ? dir.path() : folderPath) {}
  QTemporaryDir dir;
  QString folder;
  ProviderContainer container{{sharedPreferencesProvider.overrideWith(
      [f = folder](Ref) { return loadSharedPreferences(f); })}};
  std::shared_ptr<PreferenceStore> store =
      QCoro::waitFor(container.future(sharedPreferencesProvider));

  void setStored(const QString& value) {
    EXPECT_TRUE(QCoro::waitFor(store->setString(QStringLiteral("theme_mode"), value)));
  }
  std::optional<QString> stored() const { return store->getString(QStringLiteral("theme_mode")); }
  ThemePreferences& prefs() { return container.notifier(themePreferencesProvider); }
};

double hueDistance(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

TEST(UiCommonThemeMode, NamesReadBackAndAnythingElseIsDark) {
  for (AppThemeMode mode : kAppThemeModes) {
    EXPECT_EQ(appThemeModeFromName(appThemeModeName(mode)), mode);
  }
  EXPECT_EQ(appThemeModeName(AppThemeMode::black), QStringLiteral("black"));
  for (const char* stored : {"", "Black", "dim", " dark"}) {
    EXPECT_EQ(appThemeModeFromName(QString::fromLatin1(stored)), AppThemeMode::dark) << stored;
  }
  const auto english = Translations::build();
  const std::pair<AppThemeMode, const char*> texts[] = {
      {AppThemeMode::system, "Follow System Theme"},
      {AppThemeMode::light, "Light Mode"},
      {AppThemeMode::dark, "Dark Mode"},
      {AppThemeMode::black, "Black Mode"}};
  for (const auto& [mode, text] : texts) {
    EXPECT_EQ(presentAppThemeMode(mode, *english), QString::fromUtf8(text));
  }
}

TEST(UiCommonThemeMode, OnlyLightAndADarkSystemDifferFromDark) {
  struct Case {
    AppThemeMode mode;
    bool systemDark;
    bool dark;
  } cases[] = {{AppThemeMode::system, false, false},
               {AppThemeMode::system, true, true},
               {AppThemeMode::light, true, false},
               {AppThemeMode::dark, false, true},
               {AppThemeMode::black, false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(appThemeModeIsDark(c.mode, c.systemDark), c.dark)
        << appThemeModeName(c.mode).toStdString() << " " << c.systemDark;
  }
}

TEST(UiCommonThemePreferences, ReadsTheStoredModeAndFallsBackToDark) {
  TestContainer first;
  EXPECT_EQ(first.container.read(themePreferencesProvider), AppThemeMode::dark) << "first run";

  TestContainer t;
  t.setStored(QStringLiteral("light"));
  EXPECT_EQ(t.container.read(themePreferencesProvider), AppThemeMode::light);
  for (const char* stored : {"sepia", "", "BLACK"}) {
    t.setStored(QString::fromLatin1(stored));
    EXPECT_EQ(ThemePreferences::read(*t.store), AppThemeMode::dark) << stored;
  }
  EXPECT_TRUE(QCoro::waitFor(t.store->setBool(QStringLiteral("theme_mode"), true)));
  EXPECT_EQ(ThemePreferences::read(*t.store), AppThemeMode::dark) << "not a text at all";
}

TEST(UiCommonThemePreferences, ChangeShowsAtOnceThenStoresTheName) {
  TestContainer t;
  QList<AppThemeMode> heard;
  auto sub = t.container.listen(themePreferencesProvider, [&](AppThemeMode m) { heard << m; });

  auto task = t.prefs().changeThemeMode(AppThemeMode::black);
  EXPECT_EQ(t.container.read(themePreferencesProvider), AppThemeMode::black);
  EXPECT_EQ(heard, QList<AppThemeMode>{AppThemeMode::black});
  EXPECT_FALSE(task.isReady()) << "waits for the store, which writes on a worker";
  QCoro::waitFor(std::move(task));
  EXPECT_EQ(t.stored(), QStringLiteral("black"));

  TestContainer nextStart(t.folder);
  EXPECT_EQ(nextStart.container.read(themePreferencesProvider), AppThemeMode::black);
}

TEST(UiCommonThemePreferences, AFailedWriteIsLoggedAndKeepsTheNewModeForTheRun) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The store's folder would be inside a file: it reads as empty and can never be written.
  TestContainer t(blocker.fileName() + QStringLiteral("/prefs"));

  struct Recorder : LogPrinter {
    QStringList lines;
    void print(const LogRecord& r) override { lines << r.loggerName + ": " + r.message; }
  };
  auto recorder = std::make_shared<Recorder>();
  log_root::set(recorder, LogThreshold::All);
  QCoro::waitFor(t.prefs().changeThemeMode(AppThemeMode::light));
  log_root::set(nullptr, LogThreshold::Off);

  EXPECT_EQ(t.container.read(themePreferencesProvider), AppThemeMode::light);
  EXPECT_EQ(ThemePreferences::read(*t.store), AppThemeMode::dark) << "the store holds nothing";
  EXPECT_EQ(
      recorder->lines.filter(QStringLiteral("ThemePreferences")),
      QStringList{QStringLiteral("ThemePreferences: theme mode [light] could not be stored")});
}

TEST(UiCommonAppTheme, BlackMakesTheDarkSurfacesTrueBlackAndKeepsTheAccents) {
  const ThemeData dark = AppTheme(AppThemeMode::dark).darkTheme();
  const ThemeData black = AppTheme(AppThemeMode::black).darkTheme();
  EXPECT_NE(dark.pageBackground, 0xFF000000u);
  EXPECT_EQ(dark.pageBackground, dark.scheme.background);

  EXPECT_EQ(black.pageBackground, 0xFF000000u);
  const ColorScheme& s = black.scheme;
  const std::pair<QRgb, QRgb> replaced[] = {{s.surface, 0xFF000000},
                                            {s.background, 0xFF000000},
                                            {s.surfaceDim, 0xFF000000},
                                            {s.surfaceBright, 0xFF2C2C2C},
                                            {s.surfaceContainerLowest, 0xFF000000},
                                            {s.surfaceContainerLow, 0xFF101010},
                                            {s.surfaceContainer, 0xFF161616},
                                            {s.surfaceContainerHigh, 0xFF1E1E1E},
                                            {s.surfaceContainerHighest, 0xFF282828},
                                            {s.onSurface, 0xFFE6E6E6},
                                            {s.onSurfaceVariant, 0xFFB0B0B0},
                                            {s.outline, 0xFF7A7A7A},
                                            {s.outlineVariant, 0xFF2F2F2F},
                                            {s.surfaceTint, 0x00000000}};
  for (const auto& [actual, expected] : replaced) EXPECT_EQ(actual, expected);

  ColorScheme keptOnly = dark.scheme;
  keptOnly = AppTheme::toTrueBlack(keptOnly);
  EXPECT_EQ(keptOnly, s);
  EXPECT_EQ(s.primary, dark.scheme.primary);
  EXPECT_EQ(s.errorContainer, dark.scheme.errorContainer);
  EXPECT_EQ(black.fontFamily, QStringLiteral("Emoji"));
  EXPECT_EQ(black.connectionButton.idleColor, 0xFF4A4D8Bu);
  EXPECT_EQ(black.connectionButton.connectedColor, 0xFF44A334u);
}

TEST(UiCommonAppTheme, AGivenAccentSchemeReplacesTheSeedAndStillTurnsBlack) {
  const ColorScheme accentDark = ColorScheme::fromSeed(0xFF2E7D32, ColorScheme::Brightness::dark);
  const ColorScheme accentLight = ColorScheme::fromSeed(0xFF2E7D32, ColorScheme::Brightness::light);
  EXPECT_EQ(AppTheme(AppThemeMode::light).lightTheme(accentLight).scheme, accentLight);
  EXPECT_EQ(AppTheme(AppThemeMode::dark).darkTheme(accentDark).scheme, accentDark);
  const ThemeData black = AppTheme(AppThemeMode::black).darkTheme(accentDark);
  EXPECT_EQ(black.scheme, AppTheme::toTrueBlack(accentDark));
  EXPECT_EQ(black.scheme.primary, accentDark.primary);
}

TEST(UiCommonColorScheme, TheSeedGivesReadableTonesOfItsHue) {
  const double seedHue = TonalPalette::of(kSeedColor).hue();
  const ColorScheme light = ColorScheme::fromSeed(kSeedColor, ColorScheme::Brightness::light);
  const ColorScheme dark = ColorScheme::fromSeed(kSeedColor, ColorScheme::Brightness::dark);

  EXPECT_FALSE(light.isDark());
  EXPECT_TRUE(dark.isDark());
  EXPECT_NEAR(toneOf(light.primary), 40, 1);
  EXPECT_NEAR(toneOf(dark.primary), 80, 1);
  EXPECT_LT(hueDistance(TonalPalette::of(light.primary).hue(), seedHue), 8);
  EXPECT_LT(hueDistance(TonalPalette::of(dark.primary).hue(), seedHue), 8);
  EXPECT_GT(toneOf(light.surface), 95);
  EXPECT_LT(toneOf(dark.surface), 10);
  // Text on its surface and on the primary differs by at least 50 tones in both brightnesses.
  for (const ColorScheme* s : {&light, &dark}) {
    EXPECT_GE(std::fabs(toneOf(s->onSurface) - toneOf(s->surface)), 50);
    EXPECT_GE(std::fabs(toneOf(s->onPrimary) - toneOf(s->primary)), 50);
    EXPECT_GE(std::fabs(toneOf(s->onErrorContainer) - toneOf(s->errorContainer)), 50);
  }
  // Containers step away from the surface in order.
  EXPECT_GT(toneOf(dark.surfaceContainerHighest), toneOf(dark.surfaceContainer));
  EXPECT_GT(toneOf(dark.surfaceContainer), toneOf(dark.surfaceContainerLowest));
  EXPECT_LT(toneOf(light.surfaceContainerHighest), toneOf(light.surfaceContainerLowest));
}

TEST(UiCommonColorScheme, TonesStayInsideSrgbForEveryHue) {
  for (int hue = 0; hue < 360; hue += 15) {
    const TonalPalette vivid(hue, 120);
    for (double tone : {0.0, 10.0, 40.0, 80.0, 99.0, 100.0}) {
      EXPECT_NEAR(toneOf(vivid.tone(tone)), tone, 1.0) << "hue " << hue << " tone " << tone;
    }
  }
}

TEST(UiCommonThemeController, FollowsTheModeTheSystemAndItsAccent) {
  TestContainer t;
  FixedAppearance appearance(false);
  ThemeController controller(&t.container, appearance);
  QSignalSpy changed(&controller, &ThemeController::changed);

  EXPECT_TRUE(controller.isDark()) << "dark on first run";
  QCoro::waitFor(controller.changeMode(AppThemeMode::system));
  EXPECT_FALSE(controller.isDark());
  EXPECT_EQ(controller.theme(), AppTheme(AppThemeMode::system).lightTheme());
  appearance.set(true, std::nullopt);
  EXPECT_TRUE(controller.isDark()) << "the system switched";
  EXPECT_EQ(controller.theme(), AppTheme(AppThemeMode::system).darkTheme());

  appearance.set(true, 0xFF2E7D32);
  EXPECT_EQ(controller.theme().scheme,
            ColorScheme::fromSeed(0xFF2E7D32, ColorScheme::Brightness::dark));
  QCoro::waitFor(controller.changeMode(AppThemeMode::black));
  EXPECT_EQ(controller.theme().pageBackground, 0xFF000000u);
  EXPECT_EQ(changed.count(), 4);
  EXPECT_EQ(t.stored(), QStringLiteral("black"));

  ThemeController inMemory(nullptr, appearance);  // no preferences: the gallery, view tests
  EXPECT_EQ(inMemory.mode(), AppThemeMode::dark);
  QCoro::waitFor(inMemory.changeMode(AppThemeMode::light));
  EXPECT_FALSE(inMemory.isDark());
}

TEST(UiCommonThemeController, ReadsTheDesktopsSchemeAndAccent) {
  EXPECT_EQ(DesktopAppearance::darkOfColorScheme(1u), true);
  EXPECT_EQ(DesktopAppearance::darkOfColorScheme(2u), false);
  EXPECT_EQ(DesktopAppearance::darkOfColorScheme(0u), std::nullopt) << "no preference";
  EXPECT_EQ(DesktopAppearance::darkOfColorScheme(QStringLiteral("dark")), std::nullopt);
  EXPECT_EQ(DesktopAppearance::accentOfFractions(1.0, 0.5, 0.0), qRgb(255, 128, 0));
  EXPECT_EQ(DesktopAppearance::accentOfFractions(-1.0, -1.0, -1.0), std::nullopt) << "unset";
  EXPECT_EQ(DesktopAppearance::accentOfFractions(0.2, 1.5, 0.2), std::nullopt);
  EXPECT_EQ(DesktopAppearance::accentOfFractions(0.2, std::nan(""), 0.2), std::nullopt);
  // Windows' registry values: the apps' mode and the accent colour, stored red first.
  EXPECT_TRUE(DesktopAppearance::darkOfAppsUseLightTheme(0));
  EXPECT_FALSE(DesktopAppearance::darkOfAppsUseLightTheme(1));
  EXPECT_EQ(DesktopAppearance::accentOfAbgr(0xFF3322AAu), qRgb(0xAA, 0x22, 0x33));
  EXPECT_EQ(DesktopAppearance::accentOfAbgr(0x00D77800u), qRgb(0x00, 0x78, 0xD7)) << "opaque";
}

TEST(UiCommonThemeController, WithoutTheDesktopsSettingThePaletteDecides) {
  // No session bus here: no accent, and the seed colour is used.
  DesktopAppearance appearance;
  EXPECT_EQ(appearance.accentColor(), std::nullopt);
  EXPECT_EQ(appearance.isDark(), PaletteAppearance().isDark());
}

TEST(UiCommonThemeController, QmlSeesTheSchemeAndStoresTheChoice) {
  TestContainer t;
  FixedAppearance appearance(false);
  ThemeController controller(&t.container, appearance);
  AppThemeSingleton theme(&controller, nullptr);

  EXPECT_EQ(theme.property("mode").toString(), QStringLiteral("dark"));
  EXPECT_EQ(theme.property("materialTheme").toInt(), 1);
  theme.setMode(QStringLiteral("black"));
  theme.setMode(QStringLiteral("purple"));
  EXPECT_EQ(theme.property("mode").toString(), QStringLiteral("black")) << "at once";
  EXPECT_TRUE(test::waitUntil([&] { return t.stored() == QStringLiteral("black"); }));
  EXPECT_EQ(theme.property("pageBackground").value<QColor>(), QColor(Qt::black));
  QObject* colors = theme.property("colors").value<QObject*>();
  ASSERT_TRUE(colors);
  EXPECT_EQ(colors->property("surfaceContainer").value<QColor>(), QColor(0x16, 0x16, 0x16));
  theme.setMode(QStringLiteral("light"));
  EXPECT_EQ(theme.property("materialTheme").toInt(), 0);
  EXPECT_TRUE(test::waitUntil([&] { return t.stored() == QStringLiteral("light"); }));
  EXPECT_EQ(theme.property("materialBackground").value<QColor>().rgba(),
            AppTheme(AppThemeMode::light).lightTheme().pageBackground);
}

}  // namespace
}  // namespace velmorin
