#include "core/localization/locale_preference.h"
#include "core/localization/boot_translations.h"
#include "core/localization/translations.h"

#include "core/async/clock.h"
#include "core/logger/logger.h"
#include "core/preferences/prefs_test_support.h"

namespace velmorin {
namespace {

using prefs_test::run;

class I18nLocalePreference : public prefs_test::PrefsFixture {
 protected:
  const Logger& logger = Logger::named(QStringLiteral("LocalePreferences"));
  QStringList errors() const {
    return messages(QStringLiteral("LocalePreferences"), LogSeverity::Error);
  }
};

TEST_F(I18nLocalePreference, ReadsTheSavedLocaleElseTheDeviceLanguage) {
  auto store = load();
  EXPECT_EQ(readLocalePreference(*store, logger, QLocale("de_DE")), AppLocale::de);
  EXPECT_EQ(readLocalePreference(*store, logger, QLocale("he_IL")), AppLocale::en);
  EXPECT_FALSE(store->containsKey("locale"));  // reading never stores

  ASSERT_TRUE(run(store->setString("locale", "ar")));
  EXPECT_EQ(readLocalePreference(*store, logger, QLocale("de_DE")), AppLocale::ar);
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(I18nLocalePreference, ASavedTextThatIsNoLocaleGivesEnglishAndOneErrorLine) {
  auto store = load();
  ASSERT_TRUE(run(store->setString("locale", "xx")));
  EXPECT_EQ(readLocalePreference(*store, logger, QLocale("de_DE")), AppLocale::en);
  EXPECT_EQ(errors(), QStringList{"error setting locale: [xx]"});
  EXPECT_EQ(store->getString("locale"), "xx");

  ASSERT_TRUE(run(store->setBool("locale", true)));
  EXPECT_EQ(readLocalePreference(*store, logger, QLocale("de_DE")), AppLocale::en);
  EXPECT_EQ(errors().size(), 2);
}

TEST_F(I18nLocalePreference, WritesTheLocaleNameAndFailsWhenTheStoreRefuses) {
  auto store = load();
  run(writeLocalePreference(*store, AppLocale::uk));
  EXPECT_EQ(load()->getString("locale"), "uk");

  auto blocked = loadBlocked();
  EXPECT_THROW(run(writeLocalePreference(*blocked, AppLocale::uk)), PreferenceStoreError);
}

TEST_F(I18nLocalePreference, BootTranslationsReadThePreferenceFile) {
  run(writeLocalePreference(*load(), AppLocale::tr));
  PreferenceFileLocaleReader reader(dir.path());
  run(initBootTranslations(reader, Clock::system(), QLocale("fr_FR")));
  EXPECT_EQ(bootT().locale(), AppLocale::tr);

  writeFile("not a preference file");
  run(initBootTranslations(reader, Clock::system(), QLocale("fr_FR")));
  EXPECT_EQ(bootT().locale(), AppLocale::fr);
  EXPECT_EQ(fileBytes(), "not a preference file");  // left as it was
}

}  // namespace
}  // namespace velmorin
