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
  EXPECT_EQ(ar.account().lastActivityMinutes(5),
            ar["account.lastActivityMinutes"]->build(QVariantMap{{"n", 5}}));
  EXPECT_EQ(ar.bootstrap().steps().stage(2, u"س"_s), u"المرحلة 2: س"_s);
  EXPECT_EQ(ar.settings().vpnExceptions().tileSubtitleSummary("3", "0"),
            u"دائمًا عبر VPN: 3 · دائمًا مباشر: 0"_s);
  expectSettingTexts(ar, {.updateMsg = u"يتوفر إصدار جديد من VelmorinVPN. هل تريد التحديث الآن؟"_s,
                          .unavailablePrefix = u"دردشة الدعم غير متاحة مؤقتًا.\nراسلنا: "_s,
                          .networkSwitch = u"(Wi-Fi \u2194\uFE0F بيانات الجوال)"_s,
                          .failedEnd = u"قوائم السماح. الدعم: "_s,
                          .invalidEmailPrefix = u"أدخل تنسيق بريد إلكتروني صالحًا (مثل "_s,
                          .hintOr = u"أو"_s,
                          .hintJoin = u" أو "_s});
  expectTextsQuoteTheirLabels(ar, "\"", "\"", u"."_s, u" \u2190 "_s);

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
  EXPECT_TRUE(
      settingsMsg.endsWith(u"\nبعد ذلك سيُعاد تشغيل التطبيق — إذا لم يفتح تلقائيًا، فشغّله يدويًا."_s));
  EXPECT_TRUE(
      bootMsg.endsWith(u"\nبعد المسح سيُعاد تشغيل التطبيق — إذا لم يفتح تلقائيًا، فشغّله يدويًا."_s));
}

TEST(LocaleArFaPersian, TypedMethodsAndTextsAroundSettings) {
  const TranslationsFa fa;
  EXPECT_EQ(fa.account().lastActivityMinutes(5), u"ورود: 5 دقیقه پیش"_s);
  EXPECT_EQ(fa.bootstrap().steps().stage(2, u"س"_s), u"مرحلهٔ 2: س"_s);
  EXPECT_EQ(fa.settings().vpnExceptions().tileSubtitleSummary("3", "0"),
            fa.settings().vpnExceptions().columnVpn() + ": 3 · " +
                fa.settings().vpnExceptions().columnDirect() + ": 0");
  expectSettingTexts(
      fa, {.updateMsg = u"نسخهٔ جدیدی از VelmorinVPN موجود است. همین حالا به\u200Cروزرسانی شود؟"_s,
           .unavailablePrefix = u"گفتگوی پشتیبانی موقتاً در دسترس نیست.\nبه ما ایمیل بزنید: "_s,
           .networkSwitch = u"(Wi-Fi \u2194\uFE0F اینترنت همراه)"_s,
           .failedEnd = u"فهرست\u200Cهای مجاز نیز رخ دهد. پشتیبانی: "_s,
           .invalidEmailPrefix = u"قالب ایمیل معتبر وارد کنید (مثلاً "_s,
           .hintOr = u"یا"_s,
           .hintJoin = u"، "_s});
  expectTextsQuoteTheirLabels(fa, u"«"_s, u"»"_s, u"."_s, u" \u2190 "_s);

  EXPECT_EQ(fa.account().subscriptionExpired(), u"منقضی شده در {date}"_s);
  EXPECT_EQ(fa.account().deleteAccountError(), u"حذف حساب ناموفق بود: {error}"_s);
  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ(fa[key]->text(), u"خطا: {error}"_s) << key;
  }
  EXPECT_EQ(fa.support().chat().typing(), u"در حال نوشتن\u2026"_s);
  EXPECT_EQ(fa["settings.experimental"]->text(), QString());
  // Fixed numbers in Persian digits.
  EXPECT_EQ(fa.auth().register_().passwordHint(), u"حداقل \u06F8 نویسه"_s);
  EXPECT_EQ(fa.premium().benefitsDialog().devicesTitle(), u"تا \u06F5 دستگاه"_s);
}

// The non-joiner the writing conventions ask for: in compounds, after the verb prefix and before
// the plural suffix; the visible letters are those of the texts without it.
TEST(LocaleArFaPersian, CompoundsPrefixesAndPluralsKeepTheirNonJoiner) {
  const TranslationsFa fa;
  EXPECT_EQ(fa.appUpdate().dialogTitle(), u"به\u200Cروزرسانی موجود است"_s);
  EXPECT_EQ(fa.settings().vpnExceptions().pasteToDirect(),
            u"جایگذاری از کلیپ\u200Cبورد در «همیشه مستقیم»"_s);
  EXPECT_EQ(fa.proxies().delaySemantics().result(150), u"تأخیر: 150 میلی\u200Cثانیه"_s);
  EXPECT_EQ(fa.account().logoutAllDevices(), u"خروج از همهٔ دستگاه\u200Cها"_s);
  EXPECT_EQ(
      fa.bootstrap().proxyBlock().message(),
      u"پراکسی سیستم فعال است — توصیه می\u200Cشود\nآن را برای عملکرد صحیح VPN غیرفعال کنید."_s);
  EXPECT_EQ(fa.bootstrap().clearDialog().message().split('\n').mid(0, 5),
            fa.settings().clearAll().dialogMsg().split('\n').mid(0, 5));
  EXPECT_TRUE(fa.settings().clearAll().dialogMsg().contains(
      u"• حافظهٔ پنهان و فایل\u200Cهای کاری برنامه.\n"_s));
}

// Persian has no letter case: the keys English writes in capitals read as their ordinary twins,
// and several buttons read alike.
TEST(LocaleArFaPersian, ButtonsThatReadAlike) {
  const TranslationsFa fa;
  expectOneTextPerGroup(
      fa, {{"account.cancel", "account.cancelUpper", "appUpdate.cancelBtnTxt",
            "bootstrap.clearDialog.cancel"},
           {"account.retry", "account.retryUpper", "bootstrap.retry"},
           {"account.logoutBtn", "account.logoutUpper", "account.logoutTooltip", "tray.quit"},
           {"account.logoutAllDevices", "account.logoutAllUpper"},
           {"account.close", "premium.benefitsDialog.close"},
           {"auth.login.register", "auth.register.title", "auth.register.registerBtn",
            "account.registrationLabel"}});
  EXPECT_EQ(fa.account().cancel(), u"لغو"_s);
  EXPECT_EQ(fa.account().retry(), u"تلاش مجدد"_s);
  EXPECT_EQ(fa.tray().quit(), u"خروج"_s);
  EXPECT_EQ(fa.account().close(), u"بستن"_s);
  EXPECT_EQ(fa.auth().login().register_(), u"ثبت\u200Cنام"_s);
  EXPECT_EQ(fa.account().iPaid(), u"پرداخت کردم"_s);
  EXPECT_EQ(fa.bootstrap().screen().diagnostics(), u"عیب\u200Cیابی خودکار"_s);
}

TEST(LocaleArFaRichTexts, CallEachLinkOnceInOrderOnTheLocalesOwnTexts) {
  expectLinksCalledInOrder(
      AppLocale::ar, 2,
      {u"tap:الشروط والأحكام"_s, u"tos:شروط الخدمة"_s, u"privacy:سياسة الخصوصية"_s});
  // The Persian verb follows the link; the privacy link reads as the about page's entry.
  expectLinksCalledInOrder(
      AppLocale::fa, 3,
      {u"tap:شرایط و ضوابط"_s, u"tos:شرایط خدمات"_s,
       u"privacy:"_s + buildTranslations(AppLocale::fa)->about().privacyPolicy()});
}

}  // namespace
}  // namespace velmorin
