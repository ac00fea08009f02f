#include "core/localization/app_locale.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

TEST(I18nAppLocale, ValuesInPickerOrderWithNamesAndDirections) {
  QStringList codes;
  QList<AppLocale> rtl;
  for (AppLocale locale : AppLocaleUtils::instance().locales()) {
    codes << languageCode(locale);
    if (writingDirection(locale) == Qt::RightToLeft) rtl << locale;
  }
  EXPECT_EQ(codes.join(','), "en,ar,bn,de,es,fa,fr,hi,id,it,ja,ko,nl,pl,pt,ru,th,tr,uk,ur,vi,zh");
  EXPECT_EQ(rtl, (QList<AppLocale>{AppLocale::ar, AppLocale::fa, AppLocale::ur}));
  EXPECT_EQ(AppLocaleUtils::instance().baseLocale(), AppLocale::en);

  EXPECT_EQ(localeName(AppLocale::id), "Bahasa Indonesia");
  EXPECT_EQ(localeName(AppLocale::zh), "中文 (简体)");
  EXPECT_EQ(localeName(AppLocale::ar), "العربية");
  EXPECT_EQ(localeName(QStringLiteral("hi")), "हिन्दी");
  EXPECT_EQ(localeName(QStringLiteral("xx")), "Unknown");
  EXPECT_EQ(toString(AppLocale::pt), "AppLocale.pt");

  EXPECT_EQ(appLocaleFromName("de"), AppLocale::de);
  for (const char* name : {"xx", "DE", "", "de_DE", " de"})
    EXPECT_EQ(appLocaleFromName(name), std::nullopt) << name;

  const QList<QLocale> supported = AppLocaleUtils::instance().supportedLocales();
  ASSERT_EQ(supported.size(), 22);
  EXPECT_EQ(QLocale::languageToCode(supported[15].language()), "ru");
}

TEST(I18nAppLocale, DeviceLanguageMatchesByLanguageCodeAlone) {
  const std::vector<std::pair<QLocale, AppLocale>> cases{
      {QLocale("de_DE"), AppLocale::de},
      {QLocale("pt_BR"), AppLocale::pt},
      {QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan), AppLocale::zh},
      {QLocale("id_ID"), AppLocale::id},
      {QLocale("ur_PK"), AppLocale::ur},
      {QLocale("he_IL"), AppLocale::en},
      {QLocale::c(), AppLocale::en},
  };
  for (const auto& [device, expected] : cases) {
    EXPECT_EQ(AppLocaleUtils::instance().findDeviceLocale(device), expected)
        << device.name().toStdString();
  }
}

}  // namespace
}  // namespace velmorin
