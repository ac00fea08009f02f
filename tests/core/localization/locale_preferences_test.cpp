#include "core/localization/locale_preferences.h"

#include "core/localization/current_translations.h"
#include "core/localization/translations.h"
#include "core/preferences/prefs_test_support.h"
#include "core/preferences/shared_preferences.h"

#include <QGuiApplication>

namespace velmorin {
namespace {

using prefs_test::run;

/// A container whose preference store lives in the fixture's folder, loaded before use (as the
/// boot step that loads the preferences does).
class I18nLocaleProviders : public prefs_test::PrefsFixture {
 protected:
  void TearDown() override {
    CurrentTranslations::instance().setRoot(Translations::build());
    PrefsFixture::TearDown();
  }
  std::unique_ptr<ProviderContainer> makeContainer() {
    const QString folder = dir.path();
    auto c = std::make_unique<ProviderContainer>(std::vector<Override>{
        sharedPreferencesProvider.overrideWith([folder](Ref) { return loadSharedPreferences(folder); })});
    run(c->future(sharedPreferencesProvider));
    return c;
  }
  void saveLocale(const QString& name) { ASSERT_TRUE(run(load()->setString("locale", name))); }
  QStringList errors() const { return messages(QStringLiteral("LocalePreferences"), LogLevel::Error); }
};

TEST_F(I18nLocaleProviders, TheSavedLocaleGivesTheCurrentTranslations) {
  saveLocale("de");
  auto c = makeContainer();
  EXPECT_EQ(c->read(localePreferencesProvider), AppLocale::de);
  EXPECT_EQ(c->read(translationsProvider)->locale(), AppLocale::de);
  EXPECT_EQ(c->read(translationsProvider), c->read(translationsProvider));  // kept while the language holds
}

TEST_F(I18nLocaleProviders, ANameThatIsNoLocaleShowsEnglishAndKeepsTheStoredText) {
  saveLocale("xx");
  auto c = makeContainer();
  EXPECT_EQ(c->read(translationsProvider)->locale(), AppLocale::en);
  EXPECT_EQ(errors(), QStringList{"error setting locale: [xx]"});
  EXPECT_EQ(load()->getString("locale"), "xx");
}

TEST_F(I18nLocaleProviders, ChangingTheLocaleSwitchesEveryViewAtOnceAndStoresIt) {
  auto c = makeContainer();
  auto following = followTranslations(*c);
  const auto before = c->read(translationsProvider);
  EXPECT_FALSE(load()->containsKey("locale"));  // nothing stored until a language is chosen

  auto change = c->notifier(localePreferencesProvider).changeLocale(AppLocale::ar);
  // Current before the write completes.
  EXPECT_EQ(c->read(localePreferencesProvider), AppLocale::ar);
  EXPECT_EQ(CurrentTranslations::instance().locale(), AppLocale::ar);
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  run(std::move(change));
  EXPECT_EQ(load()->getString("locale"), "ar");
  EXPECT_NE(c->read(translationsProvider), before);
  EXPECT_EQ(c->read(translationsProvider)->locale(), AppLocale::ar);
}

TEST_F(I18nLocaleProviders, AFailingWriteFailsTheCallAndKeepsTheNewLanguage) {
  const QString blocked = dir.filePath("blocked");
  QFile(blocked).open(QIODevice::WriteOnly);
  ProviderContainer c({sharedPreferencesProvider.overrideWith([blocked](Ref) { return loadSharedPreferences(blocked); })});
  run(c.future(sharedPreferencesProvider));
  EXPECT_THROW(run(c.notifier(localePreferencesProvider).changeLocale(AppLocale::fr)), PreferenceStoreError);
  EXPECT_EQ(c.read(localePreferencesProvider), AppLocale::fr);
}

}  // namespace
}  // namespace velmorin
