// Bengali and Hindi texts beyond their rows in the locale table (locales/bn_row.cpp,
// locales/hi_row.cpp): typed methods, the linked text, the texts around the build settings,
// quoted labels, placeholders, texts shared with other keys, and the order in which rich texts
// call their links.

#include "core/localization/locale_test_support.h"
#include "core/localization/translations.h"
#include "i18n/locale_roots.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace i18n_test;

// Both clear-data texts open with the same list and differ only in their last line.
void expectClearTextsShareTheirList(const Translations& t) {
  const QStringList settingsText = t.settings().clearAll().dialogMsg().split('\n');
  const QStringList bootText = t.bootstrap().clearDialog().message().split('\n');
  ASSERT_EQ(settingsText.size(), 6);
  ASSERT_EQ(bootText.size(), 6);
  EXPECT_EQ(settingsText.mid(0, 5), bootText.mid(0, 5));
  EXPECT_NE(settingsText.last(), bootText.last());
}

TEST(LocaleBnHiBengali, TextsAroundSettingsAndOtherKeys) {
  const TranslationsBn bn;
  expectSettingTexts(bn,
                     {.updateMsg = u"VelmorinVPN-এর নতুন সংস্করণ উপলব্ধ। এখনই আপডেট করবেন?"_s,
                      .unavailablePrefix = u"সহায়তা চ্যাট সাময়িকভাবে অনুপলব্ধ।\nআমাদের ইমেইল করুন: "_s,
                      .networkSwitch = u"(Wi-Fi \u2194\uFE0F মোবাইল ডেটা)"_s,
                      .failedEnd = u"এই ত্রুটি হতে পারে। সহায়তা: "_s,
                      .invalidEmailPrefix = u"বৈধ ইমেইল ফরম্যাট লিখুন (যেমন "_s,
                      .hintOr = u"বা"_s});
  EXPECT_TRUE(bn.bootstrap().errors().serversUnavailable().startsWith(
      u"সার্ভারগুলো অনুপলব্ধ।\nইন্টারনেট ও অ্যান্টিভাইরাস পরীক্ষা করুন।\nসহায়তা: "_s));
  expectTextsQuoteTheirLabels(bn, "\"", "\"", u"\u0964"_s);
  // The summary names the two columns without quotation marks.
  const auto& ex = bn.settings().vpnExceptions();
  EXPECT_EQ(ex.tileSubtitleSummary("3", "0"),
            ex.columnVpn() + ": 3 \u00B7 " + ex.columnDirect() + ": 0");

  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ(bn[key]->text(), u"ত্রুটি: {error}"_s) << key;
  }
  EXPECT_EQ(bn.account().deleteAccountError(), u"অ্যাকাউন্ট মুছতে ব্যর্থ: {error}"_s);
  EXPECT_EQ(bn.account().subscriptionExpired(), u"মেয়াদ শেষ {date}"_s);
  EXPECT_EQ(bn.support().chat().typing(), u"লিখছে…"_s);
  expectClearTextsShareTheirList(bn);
  // Bengali has no letter case: what English writes in capitals reads as its plain twin.
  expectOneTextPerGroup(bn, {{"account.cancelUpper", "account.cancel"},
                             {"account.logoutUpper", "account.logout"},
                             {"account.logoutAllUpper", "account.logoutAllDevices"},
                             {"account.retryUpper", "account.retry"},
                             {"general.reset", "settings.resetAll.confirm"}});
  EXPECT_EQ(bn.account().retry(), u"আবার চেষ্টা করুন"_s);
  EXPECT_EQ(bn.account().lastActivityMinutes(5),
            bn["account.lastActivityMinutes"]->build(QVariantMap{{"n", 5}}));
}

TEST(LocaleBnHiHindi, TextsAroundSettingsAndOtherKeys) {
  const TranslationsHi hi;
  expectSettingTexts(
      hi, {.updateMsg = u"VelmorinVPN का नया संस्करण उपलब्ध है। क्या आप अभी अपडेट करना चाहेंगे?"_s,
           .unavailablePrefix = u"सहायता चैट अस्थायी रूप से अनुपलब्ध है।\nहमें लिखें: "_s,
           .networkSwitch = u"(Wi-Fi \u2194\uFE0F मोबाइल डेटा)"_s,
           .failedEnd = u"फ़िल्टरिंग के कारण भी हो सकती है। सहायता: "_s,
           .invalidEmailPrefix = u"मान्य ईमेल प्रारूप दर्ज करें (जैसे "_s,
           .hintOr = u"या"_s});
  EXPECT_TRUE(hi.bootstrap().errors().timeout().startsWith(
      u"कनेक्शन का समय समाप्त हो गया।\nअपना इंटरनेट और एंटीवायरस जाँचें।\nसहायता: "_s));
  expectTextsQuoteTheirLabels(hi, "\"", "\"", u"\u0964"_s);

  for (const char* key : {"proxy.disableError", "auth.login.errorMsg", "account.errorMsg"}) {
    EXPECT_EQ(hi[key]->text(), u"त्रुटि: {error}"_s) << key;
  }
  EXPECT_EQ(hi.account().deleteAccountError(), u"खाता हटाने में विफल: {error}"_s);
  EXPECT_EQ(hi.account().subscriptionExpired(), u"समाप्त {date}"_s);
  EXPECT_EQ(hi.support().chat().typing(), u"टाइप कर रहा है…"_s);
  expectClearTextsShareTheirList(hi);
  EXPECT_EQ(hi.bootstrap().steps().fallback(12), u"चरण #12"_s);
  EXPECT_EQ(hi.account().lastActivityMinutes(5),
            hi["account.lastActivityMinutes"]->build(QVariantMap{{"n", 5}}));
}

TEST(LocaleBnHiRichTexts, CallEachLinkOnceInOrderOnTheLocalesOwnTexts) {
  // Both put the verb after the link.
  expectLinksCalledInOrder(AppLocale::hi, 3,
                           {u"tap:नियम और शर्तें"_s, u"tos:सेवा शर्तों"_s, u"privacy:गोपनीयता नीति"_s});
  // The Bengali terms link names the terms of service, unlike the about page's terms text.
  expectLinksCalledInOrder(
      AppLocale::bn, 3, {u"tap:শর্তাবলি"_s, u"tos:পরিষেবার শর্তাবলি"_s, u"privacy:গোপনীয়তা নীতি"_s});
}

}  // namespace
}  // namespace velmorin
