#include "core/localization/locale_preferences.h"

#include "core/localization/current_translations.h"
#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"

#include <QGuiApplication>

namespace velmorin {
namespace {

using prefs_test::run;

class I18nLocaleProviders : public prefs_test::PrefsFixture {
 protected:
  void TearDown() override {
    CurrentTranslations::instance().setRoot(Translations::build());
    PrefsFixture::TearDown();
  }
  std::unique_ptr<ProviderContainer> makeContainer() {
    return i18n_test::containerWithStoreIn(dir.path());
  }
  void saveLocale(const QString& name) { ASSERT_TRUE(run(load()->setString("locale", name))); }
  QStringList errors() const {
    return messages(QStringLiteral("LocalePreferences"), LogSeverity::Error);
  }
};

TEST_F(I18nLocaleProviders, TheSavedLocaleGivesTheCurrentTranslations) {
  saveLocale("de");
  auto c = makeContainer();
  EXPECT_EQ(c->read(localePreferencesProvider), AppLocale::de);
  EXPECT_EQ(c->read(translationsProvider)->locale(), AppLocale::de);
  EXPECT_EQ(c->read(translationsProvider),
            c->read(translationsProvider));  // kept while the language holds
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
  auto c = i18n_test::containerWithStoreIn(blocked);
  EXPECT_THROW(run(c->notifier(localePreferencesProvider).changeLocale(AppLocale::fr)),
               PreferenceStoreError);
  EXPECT_EQ(c->read(localePreferencesProvider), AppLocale::fr);
}

}  // namespace
}  // namespace velmorin
