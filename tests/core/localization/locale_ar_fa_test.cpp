// Arabic and Persian texts beyond their rows in the locale table (locales/ar_row.cpp,
// locales/fa_row.cpp): typed methods, the linked text, the texts around the build settings, texts
// that quote or share other keys' texts, placeholders, and the order in which rich texts call
// their links.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace i18n_test;

TEST(LocaleArFaArabic, TypedMethodsAndTextsAroundSettings) {
  const TranslationsAr ar;
  EXPECT_EQ(ar.account().lastActivityHours(3), u"الدخول: قبل 3 ساعة"_s);
  EXPECT_EQ(ar.account().lastActivityMinutes(5), ar["account.lastActivityMinutes"]->build(QVariantMap{{"n", 5}}));
  EXPECT_EQ(ar.bootstrap().steps().stage(2, u"س"_s), u"المرحلة 2: س"_s);
  EXPECT_EQ(ar.settings().vpnExceptions().tileSubtitleSummary("3", "0"), u"دائمًا عبر VPN: 3 · دائمًا مباشر: 0"_s);
  expectSettingTexts(ar, {.updateMsg = u"يتوفر إصدار جديد من VelmorinVPN. هل تريد التحديث الآن؟"_s,
                          .unavailablePrefix = u"دردشة الدعم غير متاحة مؤقتًا.\nراسلنا: "_s,
                          .networkSwitch = u"(Wi-Fi \u2194\uFE0F بيانات الجوال)"_s,
                          .failedEnd = u"قوائم السماح. الدعم: "_s,
                          .invalidEmailPrefix = u"أدخل تنسيق بريد إلكتروني صالحًا (مثل "_s,
                          .hintOr = u"أو"_s,
                          .hintJoin = u" أو "_s});
  expectTextsQuoteTheirLabels(ar, "\"", "\"", u" \u2190 "_s);

  EXPECT_EQ(ar.account().subscriptionExpired(), u"انتهى في {date}"_s);
  EXPECT_EQ(ar.account().deleteAccountError(), u"فشل في حذف الحساب: {error}"_s);
  EXPECT_EQ(ar["auth.register.errorMsg"]->text(), u"خطأ في التسجيل: {error}"_s);
  EXPECT_EQ(ar.support().chat().typing(), u"يكتب\u2026"_s);
  EXPECT_EQ(ar["settings.experimental"]->text(), QString());
}

TEST(LocaleArFaArabic, ClearDialogsListTheSameItemsAndCloseDifferently) {
  const TranslationsAr ar;
  const QString settingsMsg = ar.settings().clearAll().dialogMsg();
  const QString bootMsg = ar.bootstrap().clearDialog().message();
  for (const QString& msg : {settingsMsg, bootMsg}) {
    const QStringList lines = msg.split('\n');
    ASSERT_EQ(lines.size(), 6) << msg.toStdString();
    EXPECT_EQ(lines[0], u"سيتم حذف ما يلي:"_s);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_TRUE(lines[i].startsWith(u"\u2022 "_s)) << i;
      EXPECT_TRUE(lines[i].endsWith(i < 3 ? u"\u061B"_s : u"."_s)) << i;
    }
    EXPECT_TRUE(lines[4].isEmpty());
  }
  EXPECT_TRUE(settingsMsg.endsWith(u"\nبعد ذلك سيُعاد تشغيل التطبيق — إذا لم يفتح تلقائيًا، فشغّله يدويًا."_s));
  EXPECT_TRUE(bootMsg.endsWith(u"\nبعد المسح سيُعاد تشغيل التطبيق — إذا لم يفتح تلقائيًا، فشغّله يدويًا."_s));
}

TEST(LocaleArFaRichTexts, CallEachLinkOnceInOrderOnTheLocalesOwnTexts) {
  expectLinksCalledInOrder(AppLocale::ar, 2,
                           {u"tap:الشروط والأحكام"_s, u"tos:شروط الخدمة"_s, u"privacy:سياسة الخصوصية"_s});
}

}  // namespace
}  // namespace velmorin
